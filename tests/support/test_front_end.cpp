/*
 * Provides the two test doubles. RecordingFrontEnd appends every callback into public vectors and
 * counters and answers each prompt by popping the front of a scripted deque, refusing when that
 * deque is empty. Constructing one installs it as the global front end and write-retry hook, and
 * destroying any instance clears both settings. TempFolder makes a uniquely named folder under the
 * system temp folder and deletes it, with everything inside, on destruction. Its death-test
 * constructor passes the folder's path to child processes through an environment variable.
 */
#include "support/test_front_end.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/os_api.h"

#ifdef _WIN32
#include <process.h>
// The process id goes into each folder name, so test processes running side by side pick different
// names.
#define ZUB_TEST_PID _getpid()
#else
#include <unistd.h>
#define ZUB_TEST_PID getpid()
#endif

namespace zub::test {
namespace fs = std::filesystem;

RecordingFrontEnd::RecordingFrontEnd() {
  SetFrontEnd(this);
  SetRetryPromptHook(&RecordingFrontEnd::RetryHook, this);
}

RecordingFrontEnd::~RecordingFrontEnd() {
  SetFrontEnd(nullptr);
  SetRetryPromptHook(nullptr, nullptr);
}

// All plain lines come first and all error lines after them, so the order in which the two kinds
// arrived is lost.
std::string RecordingFrontEnd::Transcript() const {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const std::string& line : errorLines) all += "error: " + line + "\n";
  return all;
}

void RecordingFrontEnd::logLine(const char* text) {
  lines.emplace_back(text);
}

// errorCount rises here and in countError, so it equals errorLines.size() plus the number of
// countError calls.
void RecordingFrontEnd::logErrorLine(const char* text) {
  errorLines.emplace_back(text);
  errorCount++;
  if (echoToStderr) std::fprintf(stderr, "error line: %s\n", text);
}

void RecordingFrontEnd::countError() {
  errorCount++;
}

bool RecordingFrontEnd::isRunning() {
  return running;
}

// Skipped and extracted names are both recorded, and the return value follows running, so a test
// can stop an extraction by clearing running.
bool RecordingFrontEnd::announceFile(const char* name, bool skip) {
  announced.emplace_back(name);
  announcedSkip.push_back(skip);
  return running;
}

void RecordingFrontEnd::showProgress(uint64_t done, uint64_t total) {
  progressDone = done;
  progressTotal = total;
  progressCalls++;
}

bool RecordingFrontEnd::askPassword(const char* fileName, char* password) {
  passwordPrompts.emplace_back(fileName != nullptr ? fileName : "");
  if (passwords.empty()) return false;
  // snprintf truncates a scripted password to kPasswordCapacity - 1 characters and always
  // terminates it.
  std::snprintf(password, kPasswordCapacity, "%s", passwords.front().c_str());
  passwords.pop_front();
  return true;
}

bool RecordingFrontEnd::askNextVolume(char* volumeName) {
  volumePrompts.emplace_back(volumeName);
  if (nextVolumes.empty()) return false;
  // An empty scripted entry still answers yes but leaves the proposed name in the buffer
  // unchanged.
  if (!nextVolumes.front().empty()) {
    std::snprintf(volumeName, kNameCapacity, "%s", nextVolumes.front().c_str());
  }
  nextVolumes.pop_front();
  return true;
}

ReplaceAnswer RecordingFrontEnd::askReplace(char* name, const TimeFields&, uint64_t) {
  replacePrompts.emplace_back(name);
  if (replaceAnswers.empty()) return ReplaceAnswer::Keep;
  const Replace answer = replaceAnswers.front();
  replaceAnswers.pop_front();
  // Only a Rename answer writes newName into the caller's buffer, truncated to kNameCapacity - 1
  // characters.
  if (answer.answer == ReplaceAnswer::Rename) {
    std::snprintf(name, kNameCapacity, "%s", answer.newName.c_str());
  }
  return answer.answer;
}

void RecordingFrontEnd::checkForStop() {
  stopChecks++;
  if (onCheckForStop) onCheckForStop();
}

void RecordingFrontEnd::onFatalStop() {
  fatalStops++;
  if (echoToStderr) std::fprintf(stderr, "front end: fatal stop\n");
  if (onFatal) onFatal();
}

// This static hook gets back the instance through the context pointer given at registration.
// onWriteRetry runs before the queue is checked, so it can push the answer this very prompt takes.
// The caption is ignored.
bool RecordingFrontEnd::RetryHook(void* context, const char* text, const char*) {
  auto* self = static_cast<RecordingFrontEnd*>(context);
  self->writeRetryPrompts.emplace_back(text);
  if (self->echoToStderr) std::fprintf(stderr, "retry box: %s\n", text);
  if (self->onWriteRetry) self->onWriteRetry();
  if (self->writeRetryAnswers.empty()) return false;
  const bool retry = self->writeRetryAnswers.front();
  self->writeRetryAnswers.pop_front();
  return retry;
}

namespace {
// Names the shared folder of a running death test for the processes it starts.
constexpr char kSharedFolderVariable[] = "ZUB_TEST_SHARED_FOLDER";
}  // namespace

TempFolder::TempFolder() {
  Create();
}

// A child process finds the variable already set, adopts that path, and neither owns nor announces
// it, so only the process that created the folder removes it and clears the variable.
TempFolder::TempFolder(SharedWithDeathTests) {
  char inherited[4096];
  if (OsGetEnv(kSharedFolderVariable, inherited, sizeof inherited) && inherited[0] != 0) {
    native_ = inherited;
    owned_ = false;
    return;
  }
  Create();
  // announced_ is true only when setting the variable succeeded, so the destructor clears only a
  // variable this object set.
  announced_ = OsSetEnv(kSharedFolderVariable, native_.c_str());
}

void TempFolder::Create() {
  // The shared counter rises on every attempt, so a retry never repeats a name. For example, pid
  // 4242 with a clock stamp whose low 24 bits are 43981 gives "zubtest-4242-43981-0" first.
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0;; attempt++) {
    std::ostringstream leaf;
    leaf << "zubtest-" << ZUB_TEST_PID << "-" << (stamp & 0xFFFFFF) << "-" << counter++;
    const fs::path candidate = fs::temp_directory_path() / leaf.str();
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      // Without links in the way, so that names compare as the code sees them.
      native_ = fs::canonical(candidate).string();
      return;
    }
    // Giving up comes after the attempt numbered 101 fails, so there are 102 tries in all.
    if (attempt > 100) {
      std::fprintf(stderr, "cannot create a temporary folder: %s\n", error.message().c_str());
      std::abort();
    }
  }
}

TempFolder::~TempFolder() {
  if (announced_) OsSetEnv(kSharedFolderVariable, nullptr);
  if (!owned_) return;
  std::error_code error;
  // Restore write permission that tests may have removed, so all can go.
  fs::permissions(native_, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(native_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(native_, error);
}

// The whole path is converted, including the root. For example "/tmp/zubtest-1-2-0" with "dir/a"
// becomes "\tmp\zubtest-1-2-0\dir\a".
std::string TempFolder::Name(const std::string& rel) const {
  std::string name = Native(rel);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// rel may use either separator, because every separator is rewritten to the host's form. On POSIX,
// "dir\a" becomes ".../dir/a". An empty rel gives the folder itself.
std::string TempFolder::Native(const std::string& rel) const {
  if (rel.empty()) return native_;
  std::string path = native_ + "/" + rel;
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#else
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

// The parent folder must already exist. Nothing checks whether the open or the write succeeded.
void TempFolder::WriteFile(const std::string& rel, const std::string& data) const {
  std::ofstream out(Native(rel), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string TempFolder::ReadFile(const std::string& rel) const {
  std::ifstream in(Native(rel), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool TempFolder::Exists(const std::string& rel) const {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing. On an error the
  // status is not-found, which gives false.
  return fs::exists(fs::symlink_status(Native(rel), error));
}

}  // namespace zub::test
