// The run flow: start-up, the start window's initialisation, Install and
// Cancel, the periodic stop check and the front end's half of a fatal stop.
#include "frontend/installer.h"

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "common/charset.h"
#include "common/file_system.h"
#include "common/heap.h"
#include "common/message_catalog.h"
#include "common/messages.h"
#include "crypt/key_deriver.h"
#include "extract/extractor.h"
#include "frontend/script_seams.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// After the first stop check, this long passes before checks act.
constexpr uint32_t kStopCheckGraceMs = 100;

void Wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

// The run's password and every key derived from it.
void WipeSecrets(char (&password)[kPasswordCapacity]) {
  Wipe(password, sizeof password);
  WipeKeyCache();
}

// The comment of the open archive as a NUL-terminated heap text; length 0
// and no text when there is none.
void KeepComment(ArchiveReader& reader, SfxSettings& settings) {
  ByteArray text;
  if (!ReadComment(reader, text)) return;
  char* copy = static_cast<char*>(MemAlloc(text.count() + 1));
  if (copy == nullptr) FailMemory();
  CopyBytes(copy, text.data(), text.count());
  copy[text.count()] = 0;
  settings.comment = copy;
  settings.commentLength = static_cast<uint32_t>(text.count());
}

bool IsDestinationSwitch(const char* c) {
  return c[0] == '/' && c[1] == 'D' && c[2] == '=';
}

// Where the destination switch starts in the tail, and its path; null when
// the tail has none. The switch is the last item: an unquoted one takes
// everything after "/D=" (trailing blanks dropped); a quoted one must close
// its quote with nothing but blanks after it.
const char* FindDestinationSwitch(const char* tail, const char** path, size_t* length) {
  int quotes = 0;
  for (const char* c = tail; *c != 0; c++) {
    const bool itemStart = c == tail || c[-1] == ' ';
    if (quotes % 2 == 0 && itemStart) {
      if (IsDestinationSwitch(c)) {
        const char* end = c + StrLength(c);
        while (end > c + 3 && end[-1] == ' ') end--;
        *path = c + 3;
        *length = size_t(end - *path);
        return c;
      }
      if (c[0] == '"' && IsDestinationSwitch(c + 1)) {
        const char* close = FindByte(c + 4, '"');
        const char* after = close;
        while (after != nullptr && after[1] == ' ') after++;
        if (close != nullptr && after[1] == 0) {
          *path = c + 4;
          *length = size_t(close - *path);
          return c;
        }
      }
    }
    if (*c == '"') quotes++;
  }
  return nullptr;
}

}  // namespace

void TakeDestinationSwitch(SfxSettings& settings, const char* path, size_t length) {
  settings.destinationGiven = true;
  settings.destinationUnusable = length == 0 || length >= size_t(kNameCapacity);
  const size_t kept = length < size_t(kNameCapacity) ? length : size_t(kNameCapacity - 1);
  CopyBytes(settings.destinationSwitch, path, kept);
  settings.destinationSwitch[kept] = 0;
}

void parseCommandLine(const char* commandLine, SfxSettings& settings) {
  settings.commandTail[0] = 0;
  if (commandLine == nullptr) return;
  const char* p = commandLine;
  if (*p == '"') {
    p = FindByte(p + 1, '"');
    // An unterminated quoted program name: no tail, no switch.
    if (p == nullptr) return;
  }
  const char* end = FindAnyOf(p, " /");
  if (end == nullptr) return;
  // The destination is looked for in the whole line, so that a path past
  // the tail's capacity is noticed rather than cut.
  size_t tailLength = StrLength(end);
  const char* path = nullptr;
  size_t pathLength = 0;
  if (const char* at = FindDestinationSwitch(end, &path, &pathLength)) {
    TakeDestinationSwitch(settings, path, pathLength);
    while (at > end && at[-1] == ' ') at--;
    tailLength = size_t(at - end);
  }
  if (tailLength > size_t(kNameCapacity - 1)) tailLength = kNameCapacity - 1;
  CopyBytes(settings.commandTail, end, tailLength);
  settings.commandTail[tailLength] = 0;

  const char* tail = settings.commandTail;
  int quotes = 0;
  bool allBlank = true;
  for (const char* c = tail; *c != 0; c++) {
    if (*c == '"') quotes++;
    if (*c != ' ') allBlank = false;
    if (quotes % 2 != 0) continue;
    const bool introducer = *c == '/' || (*c == '-' && (c == tail || c[-1] == ' '));
    if (introducer && (c[1] == 's' || c[1] == 'S') && (c[2] == ' ' || c[2] == 0)) {
      settings.silentMode = 1;
      settings.silentFromCommandLine = true;
      break;
    }
  }
  if (allBlank) settings.commandTail[0] = 0;
}

int ProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done > total) return 100;
  return static_cast<int>(static_cast<unsigned __int128>(done) * 100 / total);
}

Installer::Installer(StartView& startView) : view(startView) {}

Installer::~Installer() {
  freeTexts();
  WipeSecrets(state.password);
}

void Installer::freeTexts() {
  MemFree(settings.startText);
  settings.startText = nullptr;
  MemFree(settings.licenseText);
  settings.licenseText = nullptr;
  MemFree(settings.comment);
  settings.comment = nullptr;
  settings.commentLength = 0;
}

uint32_t Installer::runInstaller(const char* commandLine, const char* modulePath) {
  SetFrontEnd(this);
  BuildLeadByteTable();
  parseCommandLine(commandLine, settings);
  if (modulePath != nullptr) {
    // A path that does not fit is left empty: a cut one could name another file.
    settings.modulePath[0] = 0;
    if (StrLength(modulePath) < static_cast<size_t>(kNameCapacity)) {
      StrCopy(settings.modulePath, modulePath);
    }
  } else if (OsModulePath(settings.modulePath, kNameCapacity) == 0) {
    settings.modulePath[0] = 0;
  }
  // Script values refer to it as %sfxname%; launched programs inherit it,
  // so it carries the path in the system's own form.
#ifdef _WIN32
  OsSetEnv("sfxname", settings.modulePath);
#else
  char nativeModulePath[kNameCapacity];
  for (int i = 0; i < kNameCapacity; i++) {
    nativeModulePath[i] = settings.modulePath[i] == '\\' ? '/' : settings.modulePath[i];
    if (nativeModulePath[i] == 0) break;
  }
  OsSetEnv("sfxname", nativeModulePath);
#endif
  // Every message and window from here on is translated when the module
  // carries a translation block.
  LoadMessageCatalog(settings.modulePath);

  // Icon, bitmap, rich-edit pane, common controls and the text views belong
  // to the view and are set up by it when the start window runs.
  view.runStartWindow(*this);
  state.mainWindow = nullptr;
  SetPromptOwnerWindow(nullptr);
  if (state.stopState == StopState::Running && state.errorCount == 0) {
    runScriptPass(*this, ScriptWindow::None, ScriptPass::RunSetup);
  }
  if (settings.tempMode) RemoveTempFolder(*this);
  WipeSecrets(state.password);
  freeTexts();
  if (RecordedExitCode() == kExitSuccess && state.stopState != StopState::Running) {
    SetExitCode(kExitUserBreak);
  }
  state.stopState = StopState::Closing;
  SetFrontEnd(nullptr);
  return RecordedExitCode();
}

void Installer::buildDefaultInstructions() {
  char text[6 * kMessageBufferCapacity + 8];
  text[0] = 0;
  for (int id = kMsgInstructions1; id <= kMsgInstructions6; id++) {
    StrAppend(text, " ");
    StrAppend(text, messageText(id));
  }
  if (settings.silentMode == 0) view.showText(text);
}

bool Installer::runLicenseWindow() {
  runScriptPass(*this, ScriptWindow::License, ScriptPass::LicenseView);
  // Without a License command the window closes by itself, as accepted.
  if (settings.licenseText == nullptr) return true;
  const bool accepted = view.showLicense(settings.licenseText);
  MemFree(settings.licenseText);
  settings.licenseText = nullptr;
  return accepted;
}

void Installer::prepareStartWindow() {
  state.mainWindow = &view;
  SetPromptOwnerWindow(view.nativeWindow());

  char folder[kNameCapacity];
  const uint32_t length = OsGetCurrentDirectory(folder, kNameCapacity);
  if (length == 0 || length >= uint32_t(kNameCapacity)) folder[0] = 0;
  view.setControlText(kIdDestinationBox, folder);
  state.logStarted = false;

  {
    // A short-lived reader: the extraction opens the archive again.
    ArchiveReader reader;
    if (reader.Open(settings.modulePath)) KeepComment(reader, settings);
  }
  // A Cancel while a pass runs (a long script) ends the pass and the run.
  if (settings.commentLength > 0) runScriptPass(*this, ScriptWindow::Start, ScriptPass::Prescan);
  if (state.stopState != StopState::Running) return;
  // A damaged archive has already put its error into the log: leave it there.
  if (!state.logStarted) buildDefaultInstructions();

  if (settings.commentLength > 0) {
    runScriptPass(*this, ScriptWindow::Start, ScriptPass::DialogTexts);
    if (state.stopState != StopState::Running) return;
    if (settings.startText != nullptr && settings.silentMode == 0) {
      view.showText(settings.startText);
      MemFree(settings.startText);
      settings.startText = nullptr;
    }
    if (settings.silentMode != 1 && !runLicenseWindow()) {
      state.stopState = StopState::StopRequested;
      view.endWindow(1);
      return;
    }
    if (state.stopState != StopState::Running) return;
    runScriptPass(*this, ScriptWindow::Start, ScriptPass::TempFolder);
  }

  // The user's own choice on the command line wins over the script's.
  if (settings.destinationGiven) {
    view.setControlText(kIdDestinationBox, settings.destinationSwitch);
  }
  if (settings.silentMode == 2) view.enableControl(kIdDestinationBox, false);
  if (settings.tempMode) {
    view.enableControl(kIdBrowseButton, false);
    view.enableControl(kIdDestinationBox, false);
  }
  if (settings.silentMode != 0 && state.stopState == StopState::Running) {
    // Hidden runs install inside the initialisation; the others once the
    // window is on screen.
    if (settings.silentMode == 1) {
      installPressed();
    } else {
      view.postDefaultButton();
    }
  }
  if (state.fatalStopped) view.setControlText(kIdDefaultButton, messageText(kMsgClose));
}

void Installer::installPressed() {
  char destination[kNameCapacity];
  view.getControlText(kIdDestinationBox, destination, kNameCapacity);
  destination[kNameCapacity - 1] = 0;

  if (state.finished) {
    if (state.fatalStopped) state.stopState = StopState::Closing;
    view.endWindow(1);
    return;
  }
  if (state.errorCount == 0) view.clearTextPane();
  view.focusTextPane();

  // In temp mode only the folder made for this run will do.
  const bool noTempFolder = settings.tempMode && state.claimedTempFolder[0] == 0;
  // A destination switch that could not be taken whole is never replaced
  // by a folder it did not name.
  const bool unusableSwitch =
      settings.destinationUnusable && CompareExact(destination, settings.destinationSwitch) == 0;
  const bool refused = noTempFolder || unusableSwitch;
  if (!refused) CreateFolderChain(destination, nullptr, false);
  if (refused || !OsSetCurrentDirectory(destination, nullptr)) {
    char text[kLogLineCapacity];
    FormatText(text, "\"%s\"\n%s", destination, messageText(kMsgFolderNotAccessible));
    if (!refused) AppendSystemReason(text, sizeof text);
    SetExitCode(kExitWarning);
    view.messageBox(text, messageText(kMsgError));
    state.errorCount++;
    view.endWindow(0);
    return;
  }
  if (settings.savePath) SaveDestination(*this, destination);

  state.extracting = true;
  view.enableControl(kIdBrowseButton, false);
  view.enableControl(kIdDestinationBox, false);
  view.enableControl(kIdDefaultButton, false);
  runScriptPass(*this, ScriptWindow::Start, ScriptPass::RunPresetup);
  runScriptPass(*this, ScriptWindow::Start, ScriptPass::DeleteBefore);

  {
    ExtractionRequest request;
    request.command = 'X';
    request.masks.AddString("*");
    request.archiveNames.AddString(settings.modulePath);
    request.restoreSecurity = true;
    RunExtraction(request);
    Wipe(request.password, sizeof request.password);
  }

  // Also after the driver stopped early because a stop was requested.
  runScriptPass(*this, ScriptWindow::Start, ScriptPass::MakeShortcuts);
  view.enableControl(kIdDefaultButton, true);
  state.extracting = false;

  if (state.errorCount > 0) {
    state.finished = true;
    view.setControlText(kIdDefaultButton, messageText(kMsgClose));
    const uint32_t code = RecordedExitCode();
    const int summary = code == kExitCreateError ? kMsgFilesNotCreated
                        : code == kExitDamaged   ? kMsgFilesCorrupt
                                                 : kMsgErrorsEncountered;
    // The window stays open on the log until the user presses Close.
    view.messageBox(messageText(summary), messageText(kMsgError));
  } else {
    view.endWindow(1);
  }
}

void Installer::cancelPressed() {
  if (state.extracting) state.stopState = StopState::StopRequested;
  // With errors on screen during extraction, only the stop is requested and
  // the log stays readable.
  if (!state.extracting || state.errorCount == 0) {
    state.stopState = StopState::Closing;
    view.endWindow(0);
  }
}

void Installer::pumpOneMessage() {
  view.pumpOneMessage();
}

void Installer::checkForStop() {
  const uint32_t now = OsTickCount();
  if (!firstStopCheckSeen_) {
    firstStopCheckSeen_ = true;
    firstStopCheckTick_ = now;
  }
  if (now - firstStopCheckTick_ <= kStopCheckGraceMs) return;
  if (state.stopState != StopState::Running) {
    SetExitCode(kExitUserBreak);
    FatalStop(kExitUserBreak);
  }
  pumpOneMessage();
}

void Installer::onFatalStop() {
  // Nothing is decrypted after a fatal stop.
  WipeSecrets(state.password);
  state.finished = true;
  if (state.mainWindow != nullptr) {
    view.setControlText(kIdDefaultButton, messageText(kMsgClose));
    // The stop may come in the middle of the install sequence, which keeps
    // the button disabled: Close must be pressable.
    view.enableControl(kIdDefaultButton, true);
  }
  state.extracting = false;
  state.fatalStopped = true;
  if (state.mainWindow != nullptr) {
    view.showWindow();
    // Nothing to read: close at once.
    if (settings.commentLength == 0 && !state.logStarted) installPressed();
    while (state.stopState != StopState::Closing) {
      if (!view.pumpOneMessage()) view.waitForMessage();
    }
  }
  if (settings.tempMode) RemoveTempFolder(*this);
  WipeSecrets(state.password);
}

}  // namespace zub
