#include "frontend/console_view.h"

#include <cstdarg>
#include <cstdio>

#include "common/charset.h"
#include "common/file_system.h"
#include "common/heap.h"
#include "common/message_catalog.h"
#include "common/messages.h"
#include "common/shown_text.h"
#include "common/times.h"
#include "frontend/console_terminal.h"
#include "frontend/console_texts.h"
#include "frontend/html_text.h"
#include "frontend/resource_ids.h"

namespace zub {
namespace {

constexpr char kWindowTitle[] = "Tolvex self-extracting archive";
constexpr char kLicenseTitle[] = "License";
constexpr char kProgressBlank[] = "\r                    \r";
// A name in its shown form: every byte may have become an escape.
constexpr int kShownNameCapacity = kNameCapacity * int(kShownGrowth);

// A name as the user reads it: on one line, with its control characters
// escaped. Names inside the system use "\" as the separator; a POSIX user
// reads and types "/".
void ToShownPath(const char* name, char* out, int capacity) {
  char path[kNameCapacity];
  int i = 0;
  for (; name[i] != 0 && i < kNameCapacity - 1; i++) {
#ifdef _WIN32
    path[i] = name[i];
#else
    path[i] = name[i] == '\\' ? '/' : name[i];
#endif
  }
  path[i] = 0;
  EscapeControls(path, size_t(i), ShownLayout::OneLine, ShownCharset::Ansi, out, size_t(capacity));
}

// Writes text to fd in its shown form, piece by piece.
void WriteShown(int fd, const char* text, ShownLayout layout) {
  char piece[512];
  size_t left = StrLength(text);
  while (left > 0) {
    const size_t used = EscapeControls(text, left, layout, ShownCharset::Ansi, piece, sizeof piece);
    ConsoleWrite(fd, piece);
    text += used;
    left -= used;
  }
}

// A text that names files, as the user reads it: on POSIX the installer's
// "\" separators are shown as "/". The installer's names hold no other "\"
// there, since the system's names cannot keep one apart from the separator.
void ToShownSeparators(const char* text, char* out, int capacity) {
  int i = 0;
  for (; text[i] != 0 && i < capacity - 1; i++) {
#ifdef _WIN32
    out[i] = text[i];
#else
    out[i] = text[i] == '\\' ? '/' : text[i];
#endif
  }
  out[i] = 0;
}

void FromTypedPath(char* name) {
#ifndef _WIN32
  for (char* p = name; *p != 0; p++) {
    if (*p == '/') *p = '\\';
  }
#else
  (void)name;
#endif
}

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// "2024-03-01 14:05", or empty for an unset time.
void FormatTime(const TimeFields& t, char* out, size_t capacity) {
  if (t.year == 0) {
    out[0] = 0;
    return;
  }
  std::snprintf(out, capacity, "%04u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute);
}

void Wipe(char* p, int n) {
  volatile char* v = p;
  for (int i = 0; i < n; i++) v[i] = 0;
}

}  // namespace

ReplaceReply ParseReplaceReply(const char* line, char* newName, int capacity) {
  newName[0] = 0;
  while (*line == ' ') line++;
  const char c = *line;
  const char* rest = line + (c != 0 ? 1 : 0);
  if (c == 'r' || c == 'R') {
    if (*rest != 0 && *rest != ' ') return ReplaceReply::Invalid;
    while (*rest == ' ') rest++;
    BoundedCopy(newName, rest, size_t(capacity - 1));
    newName[capacity - 1] = 0;
    return ReplaceReply::Rename;
  }
  while (*rest == ' ') rest++;
  if (*rest != 0) return ReplaceReply::Invalid;
  switch (c) {
    case 'y':
    case 'Y':
      return ReplaceReply::Yes;
    case 'n':
    case 'N':
      return ReplaceReply::No;
    case 'a':
    case 'A':
      return ReplaceReply::YesToAll;
    case 's':
    case 'S':
      return ReplaceReply::NoToAll;
    case 'c':
    case 'C':
      return ReplaceReply::Cancel;
    default:
      return ReplaceReply::Invalid;
  }
}

bool IsAcceptAnswer(const char* line) {
  return EqualsNoCase(line, "y") || EqualsNoCase(line, "yes");
}

void BuildCommandLine(int argc, char** argv, char* out, int capacity) {
  int n = 0;
  auto put = [&](char c) {
    if (n < capacity - 1) out[n++] = c;
  };
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    // The program name is always quoted, so a slash in its path does not
    // start the tail.
    const bool quote = i == 0 || *arg == 0 || FindAnyOf(arg, " \t") != nullptr;
    if (i > 0) put(' ');
    if (quote) put('"');
    for (const char* p = arg; *p != 0; p++) put(*p);
    if (quote) put('"');
  }
  if (capacity > 0) out[n] = 0;
}

const char kModuleUsage[] =
    "Usage: %s [-s] [-d FOLDER | --target FOLDER] [ARGUMENTS...] [/D=FOLDER]\n"
    "Installs the files this installer carries.\n"
    "  -s, /s                silent: install without questions\n"
    "  -d, --target FOLDER   install into FOLDER instead of the proposed folder\n"
    "  /D=FOLDER             the same, as the last argument; FOLDER may hold blanks\n"
    "                        without quotes\n"
    "  --help                show this text (as the only argument)\n"
    "Other arguments, the silent switch included, are passed on to the setup\n"
    "program the installer runs.\n";

ModuleRequest ReadModuleArguments(int argc, char** argv, char* commandLine, int capacity,
                                  SfxSettings& settings) {
  if (argc == 2 && CompareExact(argv[1], "--help") == 0) return ModuleRequest::Help;
  char** kept = static_cast<char**>(MemAlloc(sizeof(char*) * size_t(argc + 1)));
  if (kept == nullptr) FailMemory();
  int count = 0;
  ModuleRequest request = ModuleRequest::Run;
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    if (i > 0 && (CompareExact(arg, "-d") == 0 || CompareExact(arg, "--target") == 0)) {
      if (i + 1 >= argc) {
        request = ModuleRequest::Invalid;
        break;
      }
      TakeDestinationSwitch(settings, argv[i + 1], StrLength(argv[i + 1]));
      i++;
      continue;
    }
    if (i > 0 && arg[0] == '/' && arg[1] == 'D' && arg[2] == '=') {
      // The shell has split a path with blanks: put it together again.
      char path[kNameCapacity];
      size_t length = 0;
      bool fits = true;
      for (int j = i; j < argc && fits; j++) {
        const char* piece = j == i ? arg + 3 : argv[j];
        const size_t pieceLength = StrLength(piece) + (j == i ? 0 : 1);
        if (length + pieceLength >= sizeof path) {
          fits = false;
          break;
        }
        if (j != i) path[length++] = ' ';
        CopyBytes(path + length, piece, StrLength(piece));
        length += StrLength(piece);
      }
      TakeDestinationSwitch(settings, path, fits ? length : size_t(kNameCapacity));
      break;
    }
    kept[count++] = argv[i];
  }
  BuildCommandLine(count, kept, commandLine, capacity);
  MemFree(kept);
  FromTypedPath(settings.destinationSwitch);
  return request;
}

ConsoleView::ConsoleView(int inFd, int outFd, int errFd)
    : in_(inFd),
      out_(outFd),
      err_(errFd),
      errColor_(ConsoleColorWanted(errFd)),
      progressOnTerminal_(ConsoleIsTerminal(errFd)) {
  StrCopy(title_, kWindowTitle);
  StrCopy(licenseTitle_, kLicenseTitle);
  ConsoleCatchInterrupt();
}

ConsoleView::~ConsoleView() {
  eraseProgress();
  MemFree(paneText_);
}

// Everything the window shows passes here: the texts it lays out keep their
// lines, and whatever came from the archive cannot act on the terminal.
void ConsoleView::say(const char* text) {
  eraseProgress();
  WriteShown(err_, text, ShownLayout::Lines);
}

void ConsoleView::sayf(const char* format, ...) {
  char text[kShownNameCapacity + kNameCapacity + 256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  say(text);
}

// Texts of any length (a licence, a question): each ends its line.
void ConsoleView::sayLines(const char* first, const char* second) {
  say(first);
  say("\n");
  if (second == nullptr) return;
  say(second);
  say("\n");
}

void ConsoleView::eraseProgress() {
  if (!progressDrawn_) return;
  ConsoleWrite(err_, kProgressBlank);
  progressDrawn_ = false;
}

void ConsoleView::runStartWindow(Installer& installer) {
  installer_ = &installer;
  ended_ = false;
  // The window titles are dialog texts: translated as the dialogs translate
  // them, before the script may set its own.
  Catalog().Translate(kWindowTitle, title_, kNameCapacity, kStartDialog, kKindDialog);
  Catalog().Translate(kLicenseTitle, licenseTitle_, kNameCapacity, kLicenseDialog, kKindDialog);
  installer.prepareStartWindow();
  // A hidden run shows nothing of the window.
  if (!ended_ && installer.settings.silentMode != 1) presentWindow();
  while (!ended_) {
    if (!pumpOneMessage()) userTurn();
  }
  eraseProgress();
}

// The window as the user first sees it: the title and the pane's text.
void ConsoleView::presentWindow() {
  if (presented_) return;
  presented_ = true;
  sayLines(title_, nullptr);
  if (paneText_ != nullptr) {
    sayLines(paneText_, "");
    MemFree(paneText_);
    paneText_ = nullptr;
  }
}

// Nothing pending: the window waits for the user's Install (or Ctrl+C).
void ConsoleView::userTurn() {
  presentWindow();
  char line[kNameCapacity];
  ConsoleInput input;
  if (destinationEnabled_) {
    char shown[kShownNameCapacity];
    ToShownPath(destination_, shown, kShownNameCapacity);
    sayf(translatedText(kConsoleDestinationPrompt), shown);
    input = ConsoleReadLine(in_, line, kNameCapacity, false);
    if (input == ConsoleInput::Line && line[0] != 0) {
      FromTypedPath(line);
      StrCopy(destination_, line);
    }
  } else {
    say(translatedText(kConsoleInstallPrompt));
    input = ConsoleReadLine(in_, line, kNameCapacity, false);
  }
  if (input == ConsoleInput::End) say("\n");
  // An interrupt is the Cancel button; the next pump presses it.
  if (input == ConsoleInput::Interrupted || ConsoleInterruptPending()) return;
  installer_->installPressed();
}

void ConsoleView::endWindow(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

void ConsoleView::showWindow() {
  // The console is always on screen; what was logged is there to read.
  eraseProgress();
}

void ConsoleView::postDefaultButton() {
  postedDefault_ = true;
}

bool ConsoleView::pumpOneMessage() {
  if (installer_ == nullptr) return false;
  if (ConsoleTakeInterrupt()) {
    eraseProgress();
    installer_->cancelPressed();
    return true;
  }
  if (postedDefault_) {
    postedDefault_ = false;
    installer_->installPressed();
    return true;
  }
  // The default button reads "Close": the console has no window to keep
  // open, so it is pressed as soon as the window waits for it.
  const InstallerState& state = installer_->state;
  if (state.finished &&
      (!ended_ || (state.fatalStopped && state.stopState != StopState::Closing))) {
    installer_->installPressed();
    return true;
  }
  return false;
}

void ConsoleView::getControlText(int id, char* out, int capacity) {
  if (capacity <= 0) return;
  out[0] = 0;
  if (id == kIdDestinationBox) {
    BoundedCopy(out, destination_, size_t(capacity - 1));
    out[capacity - 1] = 0;
  }
}

void ConsoleView::setControlText(int id, const char* text) {
  if (id == kIdDestinationBox) {
    BoundedCopy(destination_, text, kNameCapacity - 1);
    destination_[kNameCapacity - 1] = 0;
  }
  // The default button's caption has no console form.
}

void ConsoleView::enableControl(int id, bool enable) {
  if (id == kIdDestinationBox) destinationEnabled_ = enable;
}

void ConsoleView::showText(const char* text) {
  MemFree(paneText_);
  paneText_ = ConsoleTextOf(text);
}

void ConsoleView::startLog() {
  MemFree(paneText_);
  paneText_ = nullptr;
}

void ConsoleView::appendLog(const char* line, bool error) {
  eraseProgress();
  const int fd = error ? err_ : out_;
  if (error && errColor_) ConsoleWrite(fd, "\x1b[1;31m");
  // A log line is one line, whatever the names in it hold.
  char shown[kLogLineCapacity];
  ToShownSeparators(line, shown, kLogLineCapacity);
  WriteShown(fd, shown, ShownLayout::OneLine);
  if (error && errColor_) ConsoleWrite(fd, "\x1b[0m");
  ConsoleWrite(fd, "\n");
}

void ConsoleView::setProgress(int percent) {
  if (!progressOnTerminal_) return;
  if (percent == lastPercent_ && progressDrawn_) return;
  lastPercent_ = percent;
  char text[32];
  text[0] = '\r';
  std::snprintf(text + 1, sizeof text - 1, translatedText(kConsoleProgress), percent);
  ConsoleWrite(err_, text);
  progressDrawn_ = true;
}

void ConsoleView::messageBox(const char* text, const char* caption) {
  char shown[kLogLineCapacity];
  ToShownSeparators(text, shown, kLogLineCapacity);
  sayf("%s: %s\n", caption, shown);
}

void ConsoleView::setStartTitle(const char* title) {
  BoundedCopy(title_, title, kNameCapacity - 1);
  title_[kNameCapacity - 1] = 0;
}

void ConsoleView::setLicenseTitle(const char* title) {
  BoundedCopy(licenseTitle_, title, kNameCapacity - 1);
  licenseTitle_[kNameCapacity - 1] = 0;
}

// The licence window and the questions come over the start window: its
// heading and text are on screen first, unless the run is hidden.
bool ConsoleView::showLicense(const char* text) {
  if (installer_ != nullptr && installer_->settings.silentMode != 1) presentWindow();
  char* plain = ConsoleTextOf(text);
  if (plain != nullptr) {
    sayLines(licenseTitle_, plain);
    MemFree(plain);
  }
  say(translatedText(kConsoleAcceptLicense));
  char line[64];
  const ConsoleInput input = ConsoleReadLine(in_, line, sizeof line, false);
  if (input != ConsoleInput::Line) {
    say("\n");
    return false;
  }
  return IsAcceptAnswer(line);
}

bool ConsoleView::askYesNo(const char* question, const char* title) {
  if (installer_ != nullptr && installer_->settings.silentMode != 1) presentWindow();
  sayLines(title, question);
  for (;;) {
    say(translatedText(kConsoleYesNo));
    char line[64];
    const ConsoleInput input = ConsoleReadLine(in_, line, sizeof line, false);
    if (input != ConsoleInput::Line) {
      say("\n");
      return false;
    }
    if (IsAcceptAnswer(line)) return true;
    if (EqualsNoCase(line, "n") || EqualsNoCase(line, "no")) return false;
  }
}

bool ConsoleView::askPassword(const char* fileName, char* password, int capacity) {
  char shown[kShownNameCapacity];
  ToShownPath(fileName, shown, kShownNameCapacity);
  sayf(translatedText(kConsolePasswordPrompt), shown);
  const ConsoleInput input = ConsoleReadLine(in_, password, capacity, true);
  if (input != ConsoleInput::Line) {
    Wipe(password, capacity);
    if (input == ConsoleInput::End) say("\n");
    return false;
  }
  return true;
}

bool ConsoleView::askNextVolume(char* volumeName) {
  char shown[kShownNameCapacity];
  ToShownPath(volumeName, shown, kShownNameCapacity);
  sayf(translatedText(kConsoleVolumePrompt), shown);
  char line[kNameCapacity];
  const ConsoleInput input = ConsoleReadLine(in_, line, kNameCapacity, false);
  if (input != ConsoleInput::Line) {
    if (input == ConsoleInput::End) say("\n");
    return false;
  }
  if (line[0] != 0) {
    FromTypedPath(line);
    StrCopy(volumeName, line);
  }
  return true;
}

ReplaceChoice ConsoleView::askReplace(const char* existingName, const TimeFields& newTime,
                                      uint64_t newSize) {
  char shown[kShownNameCapacity];
  ToShownPath(existingName, shown, kShownNameCapacity);
  sayf(translatedText(kConsoleFileExists), shown);
  FoundEntry* found = static_cast<FoundEntry*>(MemAlloc(sizeof(FoundEntry)));
  bool folder = false;
  if (found != nullptr && FindOne(existingName, nullptr, *found)) {
    folder = found->isFolder;
    char when[32];
    FormatTime(found->mtime, when, sizeof when);
    if (folder) {
      sayf("  %s %s\n", messageText(kMsgModifiedOn), when);
    } else {
      sayf("  %llu %s, %s %s\n", static_cast<unsigned long long>(found->size),
           messageText(kMsgBytes), messageText(kMsgModifiedOn), when);
    }
  }
  MemFree(found);
  say(translatedText(kConsoleReplaceQuestion));
  char when[32];
  FormatTime(newTime, when, sizeof when);
  if (!folder || newSize != 0) {
    sayf("  %llu %s, %s %s\n", static_cast<unsigned long long>(newSize), messageText(kMsgBytes),
         messageText(kMsgModifiedOn), when);
  } else {
    sayf("  %s %s\n", messageText(kMsgModifiedOn), when);
  }
  for (;;) {
    say(translatedText(kConsoleReplaceChoices));
    char line[kNameCapacity];
    const ConsoleInput input = ConsoleReadLine(in_, line, kNameCapacity, false);
    // Nobody is left to answer: the existing files are kept, and no
    // further file is asked about.
    if (input == ConsoleInput::End) {
      say("\n");
      return ReplaceChoice::NoToAll;
    }
    if (input == ConsoleInput::Interrupted) return ReplaceChoice::Cancel;
    switch (ParseReplaceReply(line, renameTo_, kNameCapacity)) {
      case ReplaceReply::Yes:
        return ReplaceChoice::Yes;
      case ReplaceReply::No:
        return ReplaceChoice::No;
      case ReplaceReply::YesToAll:
        return ReplaceChoice::YesToAll;
      case ReplaceReply::NoToAll:
        return ReplaceChoice::NoToAll;
      case ReplaceReply::Cancel:
        return ReplaceChoice::Cancel;
      case ReplaceReply::Rename:
        renamePending_ = true;
        return ReplaceChoice::Rename;
      case ReplaceReply::Invalid:
        break;
    }
  }
}

bool ConsoleView::askRename(char* name, int capacity) {
  if (!renamePending_ || renameTo_[0] == 0) {
    char shown[kShownNameCapacity];
    ToShownPath(name, shown, kShownNameCapacity);
    sayf(translatedText(kConsoleRenamePrompt), shown);
    const ConsoleInput input = ConsoleReadLine(in_, renameTo_, kNameCapacity, false);
    if (input == ConsoleInput::End) say("\n");
    if (input != ConsoleInput::Line) renameTo_[0] = 0;
  }
  renamePending_ = false;
  if (renameTo_[0] == 0) return false;
  FromTypedPath(renameTo_);
  BoundedCopy(name, renameTo_, size_t(capacity - 1));
  name[capacity - 1] = 0;
  renameTo_[0] = 0;
  return true;
}

}  // namespace zub
