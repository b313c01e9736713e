#include "common/front_end.h"

#include <cstdio>

#include "common/charset.h"
#include "common/shown_text.h"
#include "platform/os_api.h"

namespace zub {
namespace {

// A log line on standard error, on one line whatever the names in it hold.
void PrintLogLine(const char* text) {
  char shown[kLogLineCapacity * kShownGrowth];
  EscapeControls(text, StrLength(text), ShownLayout::OneLine, ShownCharset::Ansi, shown,
                 sizeof shown);
  std::fprintf(stderr, "%s\n", shown);
}

// Used until a front end is installed: logs to standard error, refuses prompts.
class QuietFrontEnd final : public FrontEndCallbacks {
 public:
  void logLine(const char* text) override { PrintLogLine(text); }
  void logErrorLine(const char* text) override { PrintLogLine(text); }
  void countError() override {}
  bool isRunning() override { return true; }
  bool announceFile(const char*, bool) override { return true; }
  void showProgress(uint64_t, uint64_t) override {}
  bool askPassword(const char*, char*) override { return false; }
  bool askNextVolume(char*) override { return false; }
  ReplaceAnswer askReplace(char*, const TimeFields&, uint64_t) override {
    return ReplaceAnswer::Keep;
  }
  void checkForStop() override {}
  void onFatalStop() override {}
};

QuietFrontEnd quietFrontEnd;
FrontEndCallbacks* activeFrontEnd = &quietFrontEnd;

void WriteError(const char* format, va_list args) {
  if (format == nullptr) {
    activeFrontEnd->countError();
    return;
  }
  if (*format == 0) return;
  char line[kLogLineCapacity];
  std::vsnprintf(line, sizeof line, format, args);
  if (*line == 0) return;
  activeFrontEnd->logErrorLine(line);
}

}  // namespace

FrontEndCallbacks& FrontEnd() {
  return *activeFrontEnd;
}

void SetFrontEnd(FrontEndCallbacks* frontEnd) {
  activeFrontEnd = frontEnd ? frontEnd : &quietFrontEnd;
}

void logLine(const char* format, ...) {
  char line[kLogLineCapacity];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  activeFrontEnd->logLine(line);
}

void logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteError(format, args);
  va_end(args);
}

void reportError(const char* format, ...) {
  if (!activeFrontEnd->isRunning()) return;
  // Writing the log may change the system's error code; the caller may still
  // want the one of the failure it reports.
  const uint32_t savedError = OsLastError();
  va_list args;
  va_start(args, format);
  WriteError(format, args);
  va_end(args);
  if (savedError != kOsErrorNone) OsSetLastError(savedError);
}

}  // namespace zub
