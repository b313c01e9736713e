// The operations the archive and extraction side calls in the installer's
// front end. The front end (console, Win32 window, or a test double) installs
// one implementation for the run with SetFrontEnd; until then a quiet
// default is used that logs to standard error and refuses every prompt.
//
// All calls happen on the run's single thread.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace zub {

struct TimeFields;

// One character per answer, as the replace prompt returns them.
enum class ReplaceAnswer : char {
  Replace = 'Y',
  Keep = 'N',
  Rename = 'R',  // the name buffer then holds the new name
  Cancel = 'C',
};

inline constexpr int kNameCapacity = 1024;     // name buffers, terminator included
inline constexpr int kPasswordCapacity = 128;  // password field, terminator included
inline constexpr int kLogLineCapacity = 1024;  // a formatted log line: at most 1023 characters

class FrontEndCallbacks {
 public:
  // A plain line of the log, already formatted.
  virtual void logLine(const char* text) = 0;
  // An error line, already formatted and not empty: written in the error
  // style; the implementation adds one to its error count.
  virtual void logErrorLine(const char* text) = 0;
  // Adds one to the error count without writing anything.
  virtual void countError() = 0;
  // True while the run's stop state is Running.
  virtual bool isRunning() = 0;
  // Logs "Extracting %s" (or "Skipping %s" when skip); false when the run is to stop.
  virtual bool announceFile(const char* name, bool skip) = 0;
  virtual void showProgress(uint64_t done, uint64_t total) = 0;
  // Fills `password` (kPasswordCapacity bytes); false when the user refused.
  virtual bool askPassword(const char* fileName, char* password) = 0;
  // `volumeName` (kNameCapacity bytes) may be changed by the user; true to retry.
  virtual bool askNextVolume(char* volumeName) = 0;
  // `name` (kNameCapacity bytes) holds the existing file; on Rename it holds the new name.
  virtual ReplaceAnswer askReplace(char* name, const TimeFields& newTime, uint64_t newSize) = 0;
  // Periodic call from long work; lets the front end stay responsive.
  virtual void checkForStop() = 0;
  // The front-end half of a fatal stop (after the files were closed).
  virtual void onFatalStop() = 0;

 protected:
  ~FrontEndCallbacks() = default;
};

// The active front end (never null).
FrontEndCallbacks& FrontEnd();
// Installs `frontEnd` for the run; null restores the quiet default.
void SetFrontEnd(FrontEndCallbacks* frontEnd);

// Formatting wrappers over the active front end. A formatted line holds at
// most 1023 characters.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With a null format: counts an error and writes nothing. With an empty
// format (or an empty result): does nothing. Otherwise writes an error line.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As logError, but writes nothing once a stop has been requested. A nonzero
// system error code (OsLastError) is the same after the call as before it.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zub
