// libFuzzer target: the fuzz input is written to a file, opened as an
// archive and walked block by block (the walk of the mutation test).
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_walk.h"
#include "common/front_end.h"

namespace {

// Says nothing and refuses every prompt.
class SilentFrontEnd final : public zub::FrontEndCallbacks {
 public:
  void logLine(const char*) override {}
  void logErrorLine(const char*) override {}
  void countError() override {}
  bool isRunning() override { return true; }
  bool announceFile(const char*, bool) override { return true; }
  void showProgress(uint64_t, uint64_t) override {}
  bool askPassword(const char*, char*) override { return false; }
  bool askNextVolume(char*) override { return false; }
  zub::ReplaceAnswer askReplace(char*, const zub::TimeFields&, uint64_t) override {
    return zub::ReplaceAnswer::Keep;
  }
  void checkForStop() override {}
  void onFatalStop() override {}
};

SilentFrontEnd silent;

std::string InputFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/zub_fuzz_" + std::to_string(getpid()) + ".zub";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = InputFile();
  zub::SetFrontEnd(&silent);
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // A password is set so that archives claiming encrypted headers never prompt.
  char password[zub::kPasswordCapacity] = "fuzz";
  zub::test::WalkResult result = zub::test::WalkArchive(name.c_str(), password, nullptr);
  if (!result.consistent) __builtin_trap();
  return 0;
}
