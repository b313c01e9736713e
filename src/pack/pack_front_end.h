// The packer's front end for runs of the extraction driver: log lines go to
// standard output, error lines to standard error, a progress line is drawn on
// standard error while it is a terminal and the work takes a while. The
// replace question is answered by the chosen policy, or asked on the
// terminal. The password is the one given (--password-file), or asked once
// on the terminal without echo and reused; the next-volume prompt is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/front_end.h"
#include "common/shown_text.h"
#include "pack/progress_line.h"

namespace zub {

enum class ReplacePolicy {
  Ask,         // ask on the terminal when there is one, otherwise keep
  ReplaceAll,  // -o, --overwrite
  KeepAll,     // -k, --keep
};

struct PackFrontEndOptions {
  bool testing = false;  // announce "Testing %s" instead of "Extracting %s"
  ReplacePolicy replace = ReplacePolicy::Ask;
  // Where the replace answers are read from, and whether it is someone at a
  // terminal (questions are only asked then).
  int inputFd = 0;
  bool interactive = false;
  // Standard error is a terminal: the progress line may be drawn.
  bool progressOnTerminal = false;
  // Each entry is named as it is extracted or tested (-v).
  bool listEntries = false;
  // Nothing but errors and questions (-q): no progress, no closing line.
  bool quiet = false;
  // The password for encrypted archives; empty: asked when interactive.
  std::string password;
};

// The password for a new archive, typed twice on the terminal without echo.
// Returns false (with a message on standard error) when there is no
// terminal, the input ends, or the two do not match.
bool AskNewPassword(std::string& password);
// The first line of FILE (without its line end); false when it cannot be
// read or the line is empty or longer than 127 bytes.
bool ReadPasswordFile(const std::string& file, std::string& password);

// The options for the process's own standard streams.
PackFrontEndOptions StandardPackFrontEndOptions(bool testing, ReplacePolicy replace);

class PackFrontEnd final : public FrontEndCallbacks {
 public:
  explicit PackFrontEnd(const PackFrontEndOptions& options);
  ~PackFrontEnd();
  PackFrontEnd(const PackFrontEnd&) = delete;
  PackFrontEnd& operator=(const PackFrontEnd&) = delete;

  uint32_t errorCount() const { return errorCount_; }
  // Entries announced for extraction or testing (skipped ones not counted).
  uint32_t announcedCount() const { return announcedCount_; }
  // Removes the progress line, if one is drawn.
  void eraseProgress();
  const PackFrontEndOptions& options() const { return options_; }

  void logLine(const char* text) override;
  void logErrorLine(const char* text) override;
  void countError() override;
  bool isRunning() override;
  bool announceFile(const char* name, bool skip) override;
  void showProgress(uint64_t done, uint64_t total) override;
  bool askPassword(const char* fileName, char* password) override;
  bool askNextVolume(char* volumeName) override;
  ReplaceAnswer askReplace(char* name, const TimeFields& newTime, uint64_t newSize) override;
  void checkForStop() override;
  void onFatalStop() override;

 private:
  PackFrontEndOptions options_;
  ProgressLine progress_;
  uint32_t errorCount_ = 0;
  uint32_t announcedCount_ = 0;
  bool stopRequested_ = false;
  char password_[kPasswordCapacity] = {};
};

// One line of what zubpack prints (a log line, a name of the listing), with
// the control characters that came from the archive escaped.
std::string ShownLine(std::string_view text, ShownCharset charset);

// The progress percentage: 0 without a total, 100 past it, otherwise rounded
// down, without overflow on the full 64-bit counts.
int PackProgressPercent(uint64_t done, uint64_t total);

}  // namespace zub
