/*
 * Provides the packer's console side of an extraction run. Log lines go to standard output and
 * error lines to standard error, and each erases the progress line first so text never lands on
 * it. Error lines also raise the error count. The password comes from the options or from one
 * hidden terminal read; it is kept in password_ for later askPassword calls and wiped on
 * destruction. Replace questions follow the policy, and some answers change that policy for the
 * rest of the run. stopRequested_ is set by interrupts, cancel answers and broken-off password
 * reads, and isRunning and announceFile report it back to the driver.
 */
#include "pack/pack_front_end.h"

#include <cstdio>
#include <cstring>

#include "common/charset.h"
#include "common/messages.h"
#include "common/times.h"
#include "crypt/sha1.h"
#include "frontend/console_terminal.h"
#include "frontend/console_texts.h"
#include "frontend/console_view.h"

namespace zub {
namespace {

// How often an answer that is none of the choices is asked again.
constexpr int kReplaceAttempts = 5;

// Escapes the text as one ANSI line and appends the newline only afterwards, so the newline itself
// is never escaped.
void WriteLine(int fd, const char* text) {
  const std::string shown = ShownLine(text, ShownCharset::Ansi) + "\n";
  ConsoleWrite(fd, shown.c_str(), shown.size());
}

std::string Shown(const char* name) {
  return ShownLine(name, ShownCharset::Ansi);
}

}  // namespace

std::string ShownLine(std::string_view text, ShownCharset charset) {
  std::string shown;
  char piece[512];
  while (!text.empty()) {
    // EscapeControls fills at most the 512-byte piece and returns how much input it consumed, so
    // the loop keeps appending pieces until a long text is shown in full.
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
  // The 128-bit product keeps done * 100 from overflowing near 2^64; e.g. done 3, total 8 gives
  // 300 / 8 = 37.
  return static_cast<int>((static_cast<unsigned __int128>(done) * 100) / total);
}

bool AskNewPassword(std::string& password) {
  password.clear();
  if (!ConsoleIsTerminal(kConsoleIn)) {
    ConsoleWrite(kConsoleErr, "zubpack: --password asks on a terminal; use --password-file\n");
    return false;
  }
  char first[kPasswordCapacity], second[kPasswordCapacity];
  ConsoleWrite(kConsoleErr, "Enter password: ");
  const ConsoleInput a = ConsoleReadLine(kConsoleIn, first, sizeof first, true);
  ConsoleWrite(kConsoleErr, "\nRepeat password: ");
  // The second line is read only if the first arrived as a line; otherwise b copies a's result, so
  // one failure gives one message.
  const ConsoleInput b =
      a == ConsoleInput::Line ? ConsoleReadLine(kConsoleIn, second, sizeof second, true) : a;
  ConsoleWrite(kConsoleErr, "\n");
  // An empty first entry counts as no password at all.
  bool ok = a == ConsoleInput::Line && b == ConsoleInput::Line && first[0] != 0;
  if (ok && CompareExact(first, second) != 0) {
    ConsoleWrite(kConsoleErr, "zubpack: the passwords differ\n");
    ok = false;
  } else if (!ok) {
    ConsoleWrite(kConsoleErr, "zubpack: no password given\n");
  }
  if (ok) password = first;
  // Both buffers are wiped on every path, including success after the copy into password.
  WipeSecret(first, sizeof first);
  WipeSecret(second, sizeof second);
  return ok;
}

bool ReadPasswordFile(const std::string& file, std::string& password) {
  password.clear();
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    ConsoleWrite(kConsoleErr,
                 ("zubpack: cannot read the password file " + Shown(file.c_str()) + "\n").c_str());
    return false;
  }
  // fgets reads up to kPasswordCapacity + 1 characters, so a line just under the capacity still
  // fits together with a trailing "\r\n".
  char line[kPasswordCapacity + 2] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  size_t n = got ? std::strlen(line) : 0;
  const bool whole = n > 0 && line[n - 1] == '\n';
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // A line that fgets cut short still has at least kPasswordCapacity characters after stripping,
  // so the n < kPasswordCapacity test refuses it instead of taking a truncated password.
  const bool ok = n > 0 && n < size_t(kPasswordCapacity) && (whole || n < sizeof line - 1);
  if (ok) password = line;
  WipeSecret(line, sizeof line);
  if (!ok) ConsoleWrite(kConsoleErr, "zubpack: the password file holds no usable password\n");
  return ok;
}

PackFrontEndOptions StandardPackFrontEndOptions(bool testing, ReplacePolicy replace) {
  PackFrontEndOptions options;
  options.testing = testing;
  options.replace = replace;
  options.inputFd = kConsoleIn;
  // Questions are asked only when standard input is a terminal, and the progress line is drawn
  // only when standard error is one.
  options.interactive = ConsoleIsTerminal(kConsoleIn);
  options.progressOnTerminal = ConsoleIsTerminal(kConsoleErr);
  return options;
}

PackFrontEnd::PackFrontEnd(const PackFrontEndOptions& options)
    : options_(options), progress_(options.progressOnTerminal && !options.quiet) {}

PackFrontEnd::~PackFrontEnd() {
  eraseProgress();
  WipeSecret(password_, sizeof password_);
  // Wipes the password given in the options as well as the copy kept in password_.
  if (!options_.password.empty()) WipeSecret(options_.password.data(), options_.password.size());
}

void PackFrontEnd::eraseProgress() {
  progress_.erase();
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
  // The line is always formatted but only logged with listEntries. The return value reports
  // whether the run goes on after checkForStop.
  if (options_.listEntries) logLine(line);
  if (!skip) announcedCount_++;
  checkForStop();
  return !stopRequested_;
}

void PackFrontEnd::showProgress(uint64_t done, uint64_t total) {
  progress_.update(done, total);
}

// Asked once per run and reused, as the module does.
bool PackFrontEnd::askPassword(const char* fileName, char* password) {
  eraseProgress();
  // On the first call, copies the given password, truncated to kPasswordCapacity - 1 bytes and
  // NUL-terminated. Later calls find password_ set and neither copy nor ask again.
  if (password_[0] == 0 && !options_.password.empty()) {
    BoundedCopy(password_, options_.password.c_str(), kPasswordCapacity - 1);
    password_[kPasswordCapacity - 1] = 0;
  }
  if (password_[0] == 0) {
    char line[kNameCapacity * kShownGrowth + 80];
    // Without a terminal there is no prompt: the entry fails with a hint to use --password-file.
    if (!options_.interactive) {
      std::snprintf(line, sizeof line,
                    "zubpack: %s is encrypted; give the password with --password-file\n",
                    Shown(fileName).c_str());
      ConsoleWrite(kConsoleErr, line);
      return false;
    }
    std::snprintf(line, sizeof line,
                  "Enter password for the encrypted file %s: ", Shown(fileName).c_str());
    ConsoleWrite(kConsoleErr, line);
    const ConsoleInput got = ConsoleReadLine(options_.inputFd, password_, kPasswordCapacity, true);
    ConsoleWrite(kConsoleErr, "\n");
    // A failed read clears the buffer so that a later call asks again. Only an interrupt also
    // stops the run.
    if (got != ConsoleInput::Line) {
      FillBytes(password_, 0, sizeof password_);
      if (got == ConsoleInput::Interrupted) stopRequested_ = true;
      return false;
    }
  }
  StrCopy(password, password_);
  // An empty typed line leaves password_ empty, so this returns false and the next encrypted entry
  // prompts again.
  return password[0] != 0;
}

bool PackFrontEnd::askNextVolume(char*) {
  // Every next-volume request is refused.
  return false;
}

// The installer's console question, with its letters and answers: y, n,
// a (yes to all), s (no to all), r NAME (rename; r alone asks for the
// name), c (cancel). The end of the input answers no to all, once.
ReplaceAnswer PackFrontEnd::askReplace(char* name, const TimeFields& newTime, uint64_t newSize) {
  // The fixed policies answer before anything is printed. Ask without a terminal keeps the
  // existing file.
  if (options_.replace == ReplacePolicy::ReplaceAll) return ReplaceAnswer::Replace;
  if (options_.replace == ReplacePolicy::KeepAll || !options_.interactive) {
    return ReplaceAnswer::Keep;
  }
  eraseProgress();
  char when[40] = "";
  // A zero year means the time is unknown, and the date part is left out.
  if (newTime.year != 0) {
    std::snprintf(when, sizeof when, ", %s %04u-%02u-%02u %02u:%02u", messageText(kMsgModifiedOn),
                  newTime.year, newTime.month, newTime.day, newTime.hour, newTime.minute);
  }
  char question[kNameCapacity * kShownGrowth + 400];
  std::snprintf(question, sizeof question, kConsoleFileExists, Shown(name).c_str());
  ConsoleWrite(kConsoleErr, question);
  ConsoleWrite(kConsoleErr, kConsoleReplaceQuestion);
  std::snprintf(question, sizeof question, "  %llu %s%s\n",
                static_cast<unsigned long long>(newSize), messageText(kMsgBytes), when);
  ConsoleWrite(kConsoleErr, question);
  // Each attempt shows the choices again. After kReplaceAttempts unusable answers, the existing
  // file is kept.
  for (int attempt = 0; attempt < kReplaceAttempts; attempt++) {
    ConsoleWrite(kConsoleErr, kConsoleReplaceChoices);
    char typed[kNameCapacity];
    const ConsoleInput got = ConsoleReadLine(options_.inputFd, typed, sizeof typed, false);
    if (got == ConsoleInput::Interrupted) {
      stopRequested_ = true;
      return ReplaceAnswer::Cancel;
    }
    if (got == ConsoleInput::End) {
      ConsoleWrite(kConsoleErr, "\n");
      // The end of input switches to KeepAll, so the remaining files are kept without asking
      // again.
      options_.replace = ReplacePolicy::KeepAll;
      return ReplaceAnswer::Keep;
    }
    char renamed[kNameCapacity];
    switch (ParseReplaceReply(typed, renamed, kNameCapacity)) {
      case ReplaceReply::Yes:
        return ReplaceAnswer::Replace;
      case ReplaceReply::No:
        return ReplaceAnswer::Keep;
      case ReplaceReply::YesToAll:
        options_.replace = ReplacePolicy::ReplaceAll;
        return ReplaceAnswer::Replace;
      case ReplaceReply::NoToAll:
        options_.replace = ReplacePolicy::KeepAll;
        return ReplaceAnswer::Keep;
      case ReplaceReply::Cancel:
        stopRequested_ = true;
        return ReplaceAnswer::Cancel;
      case ReplaceReply::Rename: {
        // With "r" typed alone, the new name is asked for separately. An empty or ended reply
        // falls through to another attempt.
        if (renamed[0] == 0) {
          std::snprintf(question, sizeof question, kConsoleRenamePrompt, Shown(name).c_str());
          ConsoleWrite(kConsoleErr, question);
          const ConsoleInput gotName =
              ConsoleReadLine(options_.inputFd, renamed, sizeof renamed, false);
          if (gotName == ConsoleInput::Interrupted) {
            stopRequested_ = true;
            return ReplaceAnswer::Cancel;
          }
          if (gotName != ConsoleInput::Line) renamed[0] = 0;
        }
        if (renamed[0] != 0) {
#ifndef _WIN32
          // Typed with "/"; the driver's names use "\".
          for (char* c = renamed; *c != 0; c++) {
            if (*c == '/') *c = '\\';
          }
#endif
          StrCopy(name, renamed);
          return ReplaceAnswer::Rename;
        }
        // Leaves the switch, not the loop, so the question is asked again.
        break;
      }
      case ReplaceReply::Invalid:
        break;
    }
  }
  return ReplaceAnswer::Keep;
}

// Ctrl+C ends the run as a user break; the fatal stop deletes the output
// file that is being written.
void PackFrontEnd::checkForStop() {
  // ConsoleTakeInterrupt reports a pending Ctrl+C, and the run then ends through FatalStop with
  // the user-break code.
  if (!ConsoleTakeInterrupt()) return;
  stopRequested_ = true;
  FatalStop(kExitUserBreak);
}

void PackFrontEnd::onFatalStop() {
  // Clears the progress line so that the fatal message starts on a clean line.
  eraseProgress();
}

}  // namespace zub
