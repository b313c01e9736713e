// Shared by the fuzz targets: a front end that says nothing and answers
// every question the same way (targets override what they need), and the
// name of a private file for inputs that must be read from disk.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/front_end.h"

namespace zub::fuzz {

class QuietFrontEnd : public FrontEndCallbacks {
 public:
  void logLine(const char*) override {}
  void logErrorLine(const char*) override {}
  void countError() override {}
  bool isRunning() override { return true; }
  bool announceFile(const char*, bool) override { return true; }
  void showProgress(uint64_t, uint64_t) override {}
  bool askPassword(const char*, char* out) override {
    if (password == nullptr) return false;
    std::snprintf(out, kPasswordCapacity, "%s", password);
    return true;
  }
  bool askNextVolume(char*) override { return false; }
  ReplaceAnswer askReplace(char*, const TimeFields&, uint64_t) override { return replaceAnswer; }
  void checkForStop() override {}
  void onFatalStop() override {}

  const char* password = nullptr;  // given when asked; none refuses
  ReplaceAnswer replaceAnswer = ReplaceAnswer::Keep;
};

// A file name in the temp folder, private to this process.
inline std::string PrivateFile(const char* tag) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/zub_fuzz_" + tag + "_" + std::to_string(getpid());
}

}  // namespace zub::fuzz
