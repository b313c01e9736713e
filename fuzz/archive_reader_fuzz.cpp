// libFuzzer target: the fuzz input is written to a file, opened as an
// archive and walked block by block (the walk of the mutation test).
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_walk.h"
#include "fuzz/quiet_front_end.h"

namespace {

zub::fuzz::QuietFrontEnd silent;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = zub::fuzz::PrivateFile("archive");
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
