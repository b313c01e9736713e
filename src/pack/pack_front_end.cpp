#include "pack/pack_front_end.h"

#include <cstdio>
#include <cstring>

#include "common/charset.h"
#include "common/messages.h"
#include "common/times.h"
#include "frontend/console_terminal.h"

namespace zub {
namespace {

// Short runs draw no progress line at all.
constexpr auto kProgressDelay = std::chrono::milliseconds(500);

// How often an answer that is none of the choices is asked again.
constexpr int kReplaceAttempts = 5;

void WriteLine(int fd, const char* text) {
  const std::string shown = ShownLine(text, ShownCharset::Ansi) + "\n";
  ConsoleWrite(fd, shown.c_str(), shown.size());
}

std::string Shown(const char* name) {
  return ShownLine(name, ShownCharset::Ansi);
}

bool AnswerIs(const char* typed, const char* letter, const char* word) {
  return CompareNoCase(typed, letter) == 0 || CompareNoCase(typed, word) == 0;
}

}  // namespace

std::string ShownLine(std::string_view text, ShownCharset charset) {
  std::string shown;
  char piece[512];
  while (!text.empty()) {
    const size_t used = EscapeControls(text.data(), text.size(), ShownLayout::OneLine, charset,
                                       piece, sizeof piece);
    shown += piece;
    // A NUL ends what is shown of the text.
    if (used == 0) break;
    text.remove_prefix(used);
  }
  return shown;
}

int PackProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done > total) return 100;
  return static_cast<int>((static_cast<unsigned __int128>(done) * 100) / total);
}

PackFrontEndOptions StandardPackFrontEndOptions(bool testing, ReplacePolicy replace) {
  PackFrontEndOptions options;
  options.testing = testing;
  options.replace = replace;
  options.inputFd = kConsoleIn;
  options.interactive = ConsoleIsTerminal(kConsoleIn);
  options.progressOnTerminal = ConsoleIsTerminal(kConsoleErr);
  return options;
}

PackFrontEnd::PackFrontEnd(const PackFrontEndOptions& options)
    : options_(options), start_(std::chrono::steady_clock::now()) {}

PackFrontEnd::~PackFrontEnd() {
  eraseProgress();
}

void PackFrontEnd::eraseProgress() {
  if (!progressDrawn_) return;
  ConsoleWrite(kConsoleErr, "\r              \r");
  progressDrawn_ = false;
}

void PackFrontEnd::logLine(const char* text) {
  eraseProgress();
  WriteLine(kConsoleOut, text);
}

void PackFrontEnd::logErrorLine(const char* text) {
  eraseProgress();
  WriteLine(kConsoleErr, text);
  errorCount_++;
}

void PackFrontEnd::countError() {
  errorCount_++;
}

bool PackFrontEnd::isRunning() {
  return !stopRequested_;
}

bool PackFrontEnd::announceFile(const char* name, bool skip) {
  char line[kLogLineCapacity];
  if (skip) {
    FormatText(line, messageText(kMsgSkipping), name);
  } else if (options_.testing) {
    FormatText(line, "Testing %s", name);
  } else {
    FormatText(line, messageText(kMsgExtracting), name);
  }
  logLine(line);
  if (!skip) announcedCount_++;
  checkForStop();
  return !stopRequested_;
}

void PackFrontEnd::showProgress(uint64_t done, uint64_t total) {
  if (!options_.progressOnTerminal) return;
  if (std::chrono::steady_clock::now() - start_ < kProgressDelay) return;
  const int percent = PackProgressPercent(done, total);
  if (progressDrawn_ && percent == lastPercent_) return;
  lastPercent_ = percent;
  char text[32];
  std::snprintf(text, sizeof text, "\rWorking... %3d%%", percent);
  ConsoleWrite(kConsoleErr, text);
  progressDrawn_ = true;
}

// Encrypted entries cannot be decoded by the packer yet; the driver then
// logs the wrong-password error and ends the run.
bool PackFrontEnd::askPassword(const char* fileName, char*) {
  eraseProgress();
  char line[kNameCapacity * kShownGrowth + 80];
  std::snprintf(line, sizeof line, "zubpack: %s is encrypted; no password can be given yet\n",
                Shown(fileName).c_str());
  ConsoleWrite(kConsoleErr, line);
  return false;
}

bool PackFrontEnd::askNextVolume(char*) {
  return false;
}

ReplaceAnswer PackFrontEnd::askReplace(char* name, const TimeFields& newTime, uint64_t newSize) {
  if (options_.replace == ReplacePolicy::ReplaceAll) return ReplaceAnswer::Replace;
  if (options_.replace == ReplacePolicy::KeepAll || !options_.interactive) {
    return ReplaceAnswer::Keep;
  }
  eraseProgress();
  char when[40] = "";
  if (newTime.year != 0) {
    std::snprintf(when, sizeof when, ", %04u-%02u-%02u %02u:%02u", newTime.year, newTime.month,
                  newTime.day, newTime.hour, newTime.minute);
  }
  char question[kNameCapacity * kShownGrowth + 160];
  std::snprintf(question, sizeof question,
                "%s already exists (archived: %llu bytes%s).\n"
                "Replace it? [y]es, [n]o, [a]ll, n[e]ver, [r]ename, [q]uit: ",
                Shown(name).c_str(), static_cast<unsigned long long>(newSize), when);
  for (int attempt = 0; attempt < kReplaceAttempts; attempt++) {
    ConsoleWrite(kConsoleErr, question);
    char typed[kNameCapacity];
    const ConsoleInput got = ConsoleReadLine(options_.inputFd, typed, sizeof typed, false);
    if (got == ConsoleInput::Interrupted) {
      stopRequested_ = true;
      return ReplaceAnswer::Cancel;
    }
    if (got == ConsoleInput::End) return ReplaceAnswer::Keep;
    if (AnswerIs(typed, "y", "yes")) return ReplaceAnswer::Replace;
    if (AnswerIs(typed, "n", "no")) return ReplaceAnswer::Keep;
    if (AnswerIs(typed, "a", "all")) {
      options_.replace = ReplacePolicy::ReplaceAll;
      return ReplaceAnswer::Replace;
    }
    if (AnswerIs(typed, "e", "never")) {
      options_.replace = ReplacePolicy::KeepAll;
      return ReplaceAnswer::Keep;
    }
    if (AnswerIs(typed, "q", "quit")) {
      stopRequested_ = true;
      return ReplaceAnswer::Cancel;
    }
    if (AnswerIs(typed, "r", "rename")) {
      ConsoleWrite(kConsoleErr, "New name: ");
      char renamed[kNameCapacity];
      const ConsoleInput gotName =
          ConsoleReadLine(options_.inputFd, renamed, sizeof renamed, false);
      if (gotName == ConsoleInput::Interrupted) {
        stopRequested_ = true;
        return ReplaceAnswer::Cancel;
      }
      if (gotName == ConsoleInput::Line && renamed[0] != 0) {
        StrCopy(name, renamed);
        return ReplaceAnswer::Rename;
      }
    }
  }
  return ReplaceAnswer::Keep;
}

// Ctrl+C ends the run as a user break; the fatal stop deletes the output
// file that is being written.
void PackFrontEnd::checkForStop() {
  if (!ConsoleTakeInterrupt()) return;
  stopRequested_ = true;
  FatalStop(kExitUserBreak);
}

void PackFrontEnd::onFatalStop() {
  eraseProgress();
}

}  // namespace zub
