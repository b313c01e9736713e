/*
 * Formats byte counts, durations and a one-line progress text, and draws that text on standard
 * error in place, starting each draw with a carriage return. ProgressLine limits how often it
 * draws and remembers the length it last drew, so the next draw or erase can blank it.
 * CreateReporter is the CreateProgress for zubpack create: it keeps the counts done and in total,
 * erases the line before it prints an entry name, and passes the counts to the line.
 */
#include "pack/progress_line.h"

#include <cstdio>

#include "frontend/console_terminal.h"
#include "pack/pack_front_end.h"

namespace zub {
namespace {

// Short runs draw nothing; a drawn line changes at most this often.
constexpr auto kFirstDraw = std::chrono::milliseconds(200);
constexpr auto kRedraw = std::chrono::milliseconds(200);

// Hours appear only from one hour up: 3725 s gives "1:02:05" and 125 s gives "2:05".
std::string Duration(uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string ByteCount(uint64_t bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  // Under 1000 the exact count is shown. From there on the value starts in kB and is divided by
  // 1000 per unit, up to EB at most: 1234 gives "1.2 kB" and 999999 gives "1.0 MB".
  if (bytes < 1000) {
    std::string text = std::to_string(bytes);
    text += " B";
    return text;
  }
  double value = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // 999.95 and up would print as 1000.0 of the smaller unit.
  while (value >= 999.95 && unit < 5) {
    value /= 1000;
    unit++;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", PackProgressPercent(done, total));
  std::string text = percent;
  text += "  ";
  text += ByteCount(done);
  text += " of ";
  text += ByteCount(total);
  // The rate needs time passed and bytes done, so it never divides by zero. The time left is shown
  // only while done <= total, because total - done would wrap otherwise. Example: 135 MB of 300 MB
  // after 3.2 s gives 42.2 MB/s and 165/42.19 = 3.9 s, rounded to "0:04".
  if (seconds > 0 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += "  ";
    text += ByteCount(static_cast<uint64_t>(rate));
    text += "/s";
    if (done <= total) {
      const double left = static_cast<double>(total - done) / rate;
      text += "  ";
      text += Duration(static_cast<uint64_t>(left + 0.5));
      text += " left";
    }
  }
  return text;
}

ProgressLine::ProgressLine(bool drawn)
    : drawn_(drawn), start_(std::chrono::steady_clock::now()), last_(start_) {}

ProgressLine::~ProgressLine() {
  erase();
}

void ProgressLine::update(uint64_t done, uint64_t total) {
  if (!drawn_) return;
  const auto now = std::chrono::steady_clock::now();
  // Nothing is drawn during the first kFirstDraw of the run.
  if (now - start_ < kFirstDraw) return;
  // Redraws are limited to one per kRedraw. The first draw, and one where done has reached total,
  // always pass.
  if (shownLength_ != 0 && now - last_ < kRedraw && done < total) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string text = ProgressText(done, total, seconds);
  const size_t length = text.size();
  // A shorter line covers the end of the longer one before it.
  if (length < shownLength_) text.append(shownLength_ - length, ' ');
  text.insert(text.begin(), '\r');
  ConsoleWrite(kConsoleErr, text.c_str(), text.size());
  // The unpadded length is stored: the padding is blanks, so this is all the visible text.
  shownLength_ = length;
}

void ProgressLine::erase() {
  if (shownLength_ == 0) return;
  // A carriage return, one blank for each character shown, and a carriage return, which leaves the
  // cursor at the start of an empty line.
  std::string blank(shownLength_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  ConsoleWrite(kConsoleErr, blank.c_str(), blank.size());
  shownLength_ = 0;
}

CreateReporter::CreateReporter(bool verbose, bool progressDrawn)
    : verbose_(verbose), line_(progressDrawn) {}

void CreateReporter::begin(uint64_t totalBytes) {
  total_ = totalBytes;
  // Each run starts counting from zero.
  done_ = 0;
}

void CreateReporter::entry(const std::string& name, SourceKind kind) {
  if (!verbose_) return;
  // The line is erased so the name gets a clean line; the next update draws it again.
  line_.erase();
  std::string shown = "Adding ";
  shown += ShownLine(name, ShownCharset::Utf8);
  if (kind == SourceKind::Folder) shown += '\\';
  shown += '\n';
  ConsoleWrite(kConsoleOut, shown.c_str(), shown.size());
}

void CreateReporter::advance(int64_t bytes) {
  // A take-back larger than what is done stops at zero: with 100 done, advance(-150) leaves 0.
  if (bytes < 0 && uint64_t(-bytes) > done_) {
    done_ = 0;
  } else {
    done_ += static_cast<uint64_t>(bytes);
  }
  line_.update(done_, total_);
}

void CreateReporter::end() {
  // Ends the run with no progress line left on the terminal.
  line_.erase();
}

}  // namespace zub
