// libFuzzer target: a whole extraction run. The fuzz input is an archive; the
// module's driver extracts it into an empty folder inside a private "jail"
// folder, replacing whatever exists. Afterwards nothing
// may exist in the jail but the archive, the destination and an untouched
// bait folder beside it, and no link may have been made in the destination:
// a violation is a crash. A fatal stop returns to the target instead of
// ending the process; it leaves the run's allocations behind, so leak
// detection is off for this target (whole_run_fuzz.options).
#include <setjmp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/messages.h"
#include "extract/extractor.h"
#include "fuzz/quiet_front_end.h"

namespace fs = std::filesystem;

namespace {

sigjmp_buf fatalReturn;

// Gives a fixed password, replaces whatever exists, and returns to the
// target from a fatal stop.
class SilentFrontEnd final : public zub::fuzz::QuietFrontEnd {
 public:
  SilentFrontEnd() {
    password = "fuzz";
    replaceAnswer = zub::ReplaceAnswer::Replace;
  }
  void onFatalStop() override { siglongjmp(fatalReturn, 1); }
};

SilentFrontEnd silent;

struct Jail {
  fs::path root, archive, out, bait;
};

const Jail& TheJail() {
  static const Jail jail = [] {
    const char* dir = std::getenv("TMPDIR");
    Jail j;
    j.root = fs::path(dir ? dir : "/tmp") / ("zub_fuzz_run_" + std::to_string(getpid()));
    j.archive = j.root / "setup.zub";
    j.out = j.root / "out";
    j.bait = j.root / "bait";
    fs::remove_all(j.root);
    fs::create_directories(j.out);
    fs::create_directories(j.bait);
    return j;
  }();
  return jail;
}

// The jail holds exactly the archive, the destination and the empty bait
// folder; the destination holds no link.
bool JailIntact(const Jail& jail) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(jail.root, error)) {
    const fs::path& p = item.path();
    if (p != jail.archive && p != jail.out && p != jail.bait) return false;
  }
  if (!fs::is_empty(jail.bait, error)) return false;
  for (auto it = fs::recursive_directory_iterator(jail.out, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->is_symlink(error)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Jail& jail = TheJail();
  zub::SetFrontEnd(&silent);
  zub::ResetExitCode();
  FILE* f = std::fopen(jail.archive.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (const auto& item : fs::directory_iterator(jail.out)) fs::remove_all(item.path());
  const fs::path saved = fs::current_path();
  fs::current_path(jail.out);
  {
    static zub::ExtractionRequest* request = nullptr;
    delete request;  // a fatal stop in the last run left it behind
    request = new zub::ExtractionRequest;
    request->masks.AddString("*");
    request->archiveNames.AddString(jail.archive.c_str());
    if (sigsetjmp(fatalReturn, 1) == 0) zub::RunExtraction(*request);
  }
  fs::current_path(saved);
  if (!JailIntact(jail)) __builtin_trap();
  return 0;
}
