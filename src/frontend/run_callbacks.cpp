// The front-end callbacks of the run: the log, file announcements, progress
// and the three prompts of the extraction side.
#include "common/charset.h"
#include "common/file_system.h"
#include "common/messages.h"
#include "frontend/installer.h"

namespace zub {
namespace {

// The rename window reads the new name into this many bytes, terminator included.
constexpr int kRenameCapacity = 80;

}  // namespace

void Installer::appendLine(const char* text, bool error) {
  if (!state.logStarted) {
    // The first line replaces whatever text the pane showed.
    view.startLog();
    state.logStarted = true;
  }
  view.appendLog(text, error);
}

void Installer::logLine(const char* text) {
  appendLine(text, false);
}

void Installer::logErrorLine(const char* text) {
  appendLine(text, true);
  state.errorCount++;
}

void Installer::countError() {
  state.errorCount++;
}

bool Installer::isRunning() {
  return state.stopState == StopState::Running;
}

bool Installer::announceFile(const char* name, bool skip) {
  char line[kLogLineCapacity];
  FormatText(line, messageText(skip ? kMsgSkipping : kMsgExtracting), name);
  appendLine(line, false);
  pumpOneMessage();
  return state.stopState == StopState::Running;
}

void Installer::showProgress(uint64_t done, uint64_t total) {
  view.setProgress(ProgressPercent(done, total));
  pumpOneMessage();
}

bool Installer::askPassword(const char* fileName, char* password) {
  if (state.password[0] == 0) {
    // Asked once per run; later encrypted entries reuse the answer.
    if (!view.askPassword(fileName, state.password, kPasswordCapacity)) {
      for (char& c : state.password) c = 0;
      password[0] = 0;
      state.stopState = StopState::StopRequested;
      return false;
    }
    state.password[kPasswordCapacity - 1] = 0;
  }
  StrCopy(password, state.password);
  return password[0] != 0;
}

bool Installer::askNextVolume(char* volumeName) {
  return view.askNextVolume(volumeName);
}

ReplaceAnswer Installer::askReplace(char* name, const TimeFields& newTime, uint64_t newSize) {
  for (;;) {
    ReplaceChoice choice;
    if (settings.overwriteAll) {
      choice = ReplaceChoice::Yes;
    } else if (settings.skipAll) {
      choice = ReplaceChoice::No;
    } else {
      choice = view.askReplace(name, newTime, newSize);
    }
    switch (choice) {
      case ReplaceChoice::YesToAll:
        settings.overwriteAll = true;
        [[fallthrough]];
      case ReplaceChoice::Yes:
        // A read-only file can be replaced too.
        ClearAttributes(name, nullptr);
        return ReplaceAnswer::Replace;
      case ReplaceChoice::NoToAll:
        settings.skipAll = true;
        [[fallthrough]];
      case ReplaceChoice::No:
        return ReplaceAnswer::Keep;
      case ReplaceChoice::Rename:
        if (view.askRename(name, kRenameCapacity)) return ReplaceAnswer::Rename;
        break;  // rename cancelled: ask about the same file again
      case ReplaceChoice::Cancel:
        state.stopState = StopState::StopRequested;
        return ReplaceAnswer::Cancel;
    }
  }
}

}  // namespace zub
