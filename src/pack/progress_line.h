// The progress line zubpack draws on standard error while it is a terminal:
// the share done, the bytes done of the whole, the rate and the time left.
// It is drawn at most a few times a second, only after the work has taken a
// moment, and taken away before any other line is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pack/packer.h"

namespace zub {

// "  45%  135.0 MB of 300.0 MB  42.1 MB/s  0:04 left" after `seconds` of
// work; the rate and the time left are left out until there is a rate.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);
// "532 B", "12.3 kB", "4.0 MB", "1.2 GB" (powers of 1000).
std::string ByteCount(uint64_t bytes);

class ProgressLine {
 public:
  // drawn: standard error is a terminal and progress is wanted (not -q).
  explicit ProgressLine(bool drawn);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(uint64_t done, uint64_t total);
  // Takes the line away (before another line is written, and at the end).
  void erase();

 private:
  bool drawn_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  size_t shownLength_ = 0;
};

// What zubpack create tells: with `verbose` each entry's name on standard
// output, and the progress line.
class CreateReporter final : public CreateProgress {
 public:
  CreateReporter(bool verbose, bool progressDrawn);
  void begin(uint64_t totalBytes) override;
  void entry(const std::string& name, SourceKind kind) override;
  void advance(int64_t bytes) override;
  void end() override;
  // Takes the progress line away before a warning is written.
  void erase() { line_.erase(); }

 private:
  bool verbose_;
  ProgressLine line_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
};

}  // namespace zub
