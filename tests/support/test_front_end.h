// Test doubles shared by the test programs: a recording front end with
// scripted prompt answers, and a temporary folder removed at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/front_end.h"

namespace zub::test {

// Records everything the extraction side tells the front end. Installs
// itself with SetFrontEnd on construction (and the write-retry prompt hook)
// and restores the defaults on destruction.
class RecordingFrontEnd : public FrontEndCallbacks {
 public:
  RecordingFrontEnd();
  ~RecordingFrontEnd();
  RecordingFrontEnd(const RecordingFrontEnd&) = delete;
  RecordingFrontEnd& operator=(const RecordingFrontEnd&) = delete;

  // --- recorded ---
  std::vector<std::string> lines;       // logLine texts
  std::vector<std::string> errorLines;  // logErrorLine texts
  int errorCount = 0;                   // error lines plus countError calls
  std::vector<std::string> announced;   // announceFile names (skipped ones too)
  std::vector<bool> announcedSkip;
  uint64_t progressDone = 0, progressTotal = 0;
  int progressCalls = 0;
  int stopChecks = 0;
  int fatalStops = 0;
  std::vector<std::string> passwordPrompts;    // file names asked for
  std::vector<std::string> volumePrompts;      // volume names asked for
  std::vector<std::string> replacePrompts;     // names asked about
  std::vector<std::string> writeRetryPrompts;  // texts of the Retry/Cancel box

  // --- settable state and scripted answers ---
  // The stop state: isRunning() returns this; announceFile returns it too.
  bool running = true;
  // Answers are taken from the front; an empty queue refuses (no password,
  // no next volume, Cancel for the retry box, Keep for replace).
  std::deque<std::string> passwords;
  std::deque<std::string> nextVolumes;  // "" keeps the proposed name
  struct Replace {
    ReplaceAnswer answer;
    std::string newName;  // for Rename
  };
  std::deque<Replace> replaceAnswers;
  std::deque<bool> writeRetryAnswers;  // true = Retry
  // Called on every checkForStop / onFatalStop / retry box when set.
  std::function<void()> onCheckForStop;
  std::function<void()> onFatal;
  std::function<void()> onWriteRetry;
  // Echo error lines and the fatal stop to standard error (for death tests).
  bool echoToStderr = false;

  // All log and error lines joined by "\n" (handy in failure messages).
  std::string Transcript() const;

  // FrontEndCallbacks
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
  static bool RetryHook(void* context, const char* text, const char* caption);
};

// A unique empty folder under the system temp folder, removed with all its
// contents on destruction.
class TempFolder {
 public:
  TempFolder();
  // For death tests. Where a death test starts its program again (always on
  // Windows), the new process runs the test from its start; a folder made
  // this way is then the one of the process that started it, so both see the
  // same files. Only the starting process removes it.
  struct SharedWithDeathTests {};
  explicit TempFolder(SharedWithDeathTests);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder (or rel inside it) in the system's own form, with "\" as the
  // separator; every name passed to the code under test uses this form.
  std::string Name(const std::string& rel = "") const;
  // The same in the native form of the host ("/" on POSIX), for checks made
  // with the standard library.
  std::string Native(const std::string& rel = "") const;

  // Helpers working on native paths relative to the folder.
  void WriteFile(const std::string& rel, const std::string& data) const;
  std::string ReadFile(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  void Create();

  std::string native_;
  bool owned_ = true;       // removed on destruction
  bool announced_ = false;  // named in the environment for death tests
};

}  // namespace zub::test
