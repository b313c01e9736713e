#include "pack/pack_front_end.h"

#include <cstdio>
#include <cstring>

#include "common/charset.h"
#include "common/messages.h"
#include "common/times.h"
#include "crypt/sha1.h"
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
  const ConsoleInput b =
      a == ConsoleInput::Line ? ConsoleReadLine(kConsoleIn, second, sizeof second, true) : a;
  ConsoleWrite(kConsoleErr, "\n");
  bool ok = a == ConsoleInput::Line && b == ConsoleInput::Line && first[0] != 0;
  if (ok && CompareExact(first, second) != 0) {
    ConsoleWrite(kConsoleErr, "zubpack: the passwords differ\n");
    ok = false;
  } else if (!ok) {
    ConsoleWrite(kConsoleErr, "zubpack: no password given\n");
  }
  if (ok) password = first;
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
  char line[kPasswordCapacity + 2] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  size_t n = got ? std::strlen(line) : 0;
  const bool whole = n > 0 && line[n - 1] == '\n';
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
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
  options.interactive = ConsoleIsTerminal(kConsoleIn);
  options.progressOnTerminal = ConsoleIsTerminal(kConsoleErr);
  return options;
}

PackFrontEnd::PackFrontEnd(const PackFrontEndOptions& options)
    : options_(options), start_(std::chrono::steady_clock::now()) {}

PackFrontEnd::~PackFrontEnd() {
  eraseProgress();
  WipeSecret(password_, sizeof password_);
  if (!options_.password.empty()) WipeSecret(options_.password.data(), options_.password.size());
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

// Asked once per run and reused, as the module does.
bool PackFrontEnd::askPassword(const char* fileName, char* password) {
  eraseProgress();
  if (password_[0] == 0 && !options_.password.empty()) {
    BoundedCopy(password_, options_.password.c_str(), kPasswordCapacity - 1);
    password_[kPasswordCapacity - 1] = 0;
  }
  if (password_[0] == 0) {
    char line[kNameCapacity * kShownGrowth + 80];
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
    if (got != ConsoleInput::Line) {
      FillBytes(password_, 0, sizeof password_);
      if (got == ConsoleInput::Interrupted) stopRequested_ = true;
      return false;
    }
  }
  StrCopy(password, password_);
  return password[0] != 0;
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
