// libFuzzer target: a set of volumes cut from the fuzz input, tested by the
// extraction driver from the first volume across the others. Every volume
// starts with a marker and a main block of its own (so the switch always
// identifies it); the rest of each volume is fuzz data.
//
// Input: byte 0 chooses the naming scheme (bit 0: numbered), a solid archive
// (bit 1) and how often the next-volume prompt answers "try again" (bits
// 4..7); byte 1 the number of volumes (1 to 6); then for each volume but the
// last a 16-bit little-endian length, then the volumes' bytes.
//
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/messages.h"
#include "extract/extractor.h"
#include "fuzz/quiet_front_end.h"
#include "pack/archive_writer.h"

namespace {

constexpr size_t kMaxVolumes = 6;

std::vector<std::string> volumeNames;

// Says nothing; the next-volume prompt proposes the set's volumes in turn.
class FuzzFrontEnd final : public zub::fuzz::QuietFrontEnd {
 public:
  bool askNextVolume(char* name) override {
    if (retriesLeft == 0) return false;
    retriesLeft--;
    const std::string& offered = volumeNames[retriesLeft % volumeNames.size()];
    snprintf(name, zub::kNameCapacity, "%s", offered.c_str());
    return true;
  }
  // Nothing a test run over these volumes reads may end the process.
  void onFatalStop() override { __builtin_trap(); }

  unsigned retriesLeft = 0;
};

FuzzFrontEnd frontEnd;

std::string Folder() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/zub_volume_fuzz_" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = Folder();
  static const bool made = (std::system(("mkdir -p " + folder).c_str()), true);
  (void)made;
  if (size < 2) return 0;
  const bool numbered = (data[0] & 1) != 0;
  const bool solid = (data[0] & 2) != 0;
  const size_t count = 1 + data[1] % kMaxVolumes;
  size_t at = 2;
  std::vector<size_t> lengths;
  for (size_t i = 0; i + 1 < count; i++) {
    if (at + 2 > size) return 0;
    lengths.push_back(size_t(data[at]) | size_t(data[at + 1]) << 8);
    at += 2;
  }

  zub::MainShape main;
  if (numbered) main.flags |= zub::MainFlags::NumberedVolumes;
  if (solid) main.flags |= zub::MainFlags::SolidArchive;
  zub::ArchiveWriter head;
  head.Marker();
  head.MainBlock(main);

  volumeNames.clear();
  for (size_t i = 0; i < count; i++) {
    std::string name = folder + "/set";
    if (numbered) {
      name += ".part" + std::to_string(i + 1) + (i == 0 ? ".exe" : ".zub");
    } else if (i == 0) {
      name += ".exe";
    } else {
      char extension[8];
      snprintf(extension, sizeof extension, ".z%02zu", i - 1);
      name += extension;
    }
    const size_t left = size - at;
    const size_t length = i + 1 < count ? (lengths[i] < left ? lengths[i] : left) : left;
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(head.bytes().data(), 1, head.bytes().size(), f);
    std::fwrite(data + at, 1, length, f);
    std::fclose(f);
    at += length;
    volumeNames.push_back(name);
  }
  // A volume one past the set is never left over from a longer input.
  for (size_t i = count; i < kMaxVolumes; i++) {
    std::remove((folder + "/set.part" + std::to_string(i + 1) + ".zub").c_str());
    char extension[8];
    snprintf(extension, sizeof extension, ".z%02zu", i - 1);
    std::remove((folder + "/set" + extension).c_str());
  }

  zub::SetFrontEnd(&frontEnd);
  zub::ResetExitCode();
  frontEnd.retriesLeft = data[0] >> 4;
  zub::ExtractionRequest request;
  request.command = 'T';
  request.masks.AddString("*");
  request.archiveNames.AddString(volumeNames.front().c_str());
  zub::RunExtraction(request);
  zub::SetFrontEnd(nullptr);
  return 0;
}
