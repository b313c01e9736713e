// Multi-volume sets in shapes our splitter never writes, built volume by
// volume with the archive writer: entries split over three or more volumes,
// parts whose headers differ, continuations behind other blocks, both naming
// schemes with the installer as the first volume, and the ways a missing
// volume ends the run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/crc32.h"
#include "extract/extract_fixture.h"
#include "platform/os_api.h"

namespace zub::test {
namespace {

uint32_t CrcOf(std::string_view data) {
  return Crc32(data.data(), data.size());
}

// One part of a split stored file: its slice of the data, in its own volume.
struct PartShape {
  std::string_view data;
  uint8_t unpackVersion = 29;
  std::optional<uint32_t> partCrc;  // unset: the right one
};

// The header of one part of `name` (whole content `whole`).
EntryShape PartEntry(const std::string& name, std::string_view whole, const PartShape& part,
                     bool first, bool last) {
  EntryShape e = StoredFile(name, whole);
  e.packedSize = part.data.size();
  e.flags = static_cast<uint16_t>((first ? 0 : EntryFlags::FromPreviousVolume) |
                                  (last ? 0 : EntryFlags::ToNextVolume));
  e.unpackVersion = part.unpackVersion;
  e.fileCrc = last ? CrcOf(whole) : part.partCrc.value_or(CrcOf(part.data));
  return e;
}

class VolumeShapes : public ExtractTest {
 protected:
  // Writes the volumes (each a finished archive) under `names` and runs the
  // driver on the first.
  void ExtractSet(const std::vector<Bytes>& volumes, const std::vector<std::string>& names) {
    for (size_t i = 1; i < volumes.size(); i++) {
      temp.WriteFile(names[i], std::string(volumes[i].begin(), volumes[i].end()));
    }
    Extract(volumes[0], names[0]);
  }

  // A set of one file split into `parts`, one part a volume, behind a
  // small whole file in the first volume and before one in the last.
  std::vector<Bytes> SplitSet(const std::string& name, std::string_view whole,
                              const std::vector<PartShape>& parts, uint16_t mainFlags = 0) {
    std::vector<Bytes> volumes;
    for (size_t i = 0; i < parts.size(); i++) {
      ArchiveWriter w = NewArchive({.flags = mainFlags});
      if (i == 0) w.File("before.txt", "before");
      const bool last = i + 1 == parts.size();
      w.Entry(PartEntry(name, whole, parts[i], i == 0, last), AsBytes(parts[i].data));
      if (last) w.File("after.txt", "after");
      w.End({.flags = static_cast<uint16_t>(last ? 0 : EndFlags::MoreVolumes)});
      volumes.push_back(w.bytes());
    }
    return volumes;
  }

  std::vector<std::string> VolumeLines() const {
    std::vector<std::string> found;
    for (const std::string& line : frontEnd.lines) {
      if (line.rfind("Extracting from ", 0) == 0) found.push_back(line);
    }
    return found;
  }
};

TEST_F(VolumeShapes, AFileSplitOverFourVolumesUnderEveryNaming) {
  const std::string whole = "first part|second part|third|fourth and last part";
  const std::string_view w = whole;
  const std::vector<PartShape> parts = {
      {w.substr(0, 11)}, {w.substr(11, 12)}, {w.substr(23, 6)}, {w.substr(29)}};
  const struct {
    uint16_t mainFlags;
    std::vector<std::string> names;
  } cases[] = {
      {MainFlags::NumberedVolumes,
       {"setup.part1.exe", "setup.part2.zub", "setup.part3.zub", "setup.part4.zub"}},
      {MainFlags::NumberedVolumes,
       {"setup.part08.exe", "setup.part09.zub", "setup.part10.zub", "setup.part11.zub"}},
      {MainFlags::NumberedVolumes,
       {"set.part1of4.sfx", "set.part2of4.zub", "set.part3of4.zub", "set.part4of4.zub"}},
      {0, {"setup.exe", "setup.z00", "setup.z01", "setup.z02"}},
      {0, {"data.zub", "data.z00", "data.z01", "data.z02"}},
      {0, {"Install.EXE", "Install.z00", "Install.z01", "Install.z02"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[0]);
    ResetExitCode();
    frontEnd.lines.clear();
    ClearOut();
    ExtractSet(SplitSet("big.txt", whole, parts, c.mainFlags), c.names);
    EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
    EXPECT_EQ(frontEnd.errorCount, 0) << frontEnd.Transcript();
    EXPECT_EQ(Read("big.txt"), whole);
    EXPECT_EQ(Read("before.txt"), "before");
    EXPECT_EQ(Read("after.txt"), "after");
    EXPECT_TRUE(frontEnd.volumePrompts.empty());
    std::vector<std::string> expected;
    for (size_t i = 1; i < c.names.size(); i++) expected.push_back("Extracting from " + c.names[i]);
    EXPECT_EQ(VolumeLines(), expected);
  }
}

// A part's own packed-data CRC is checked when the part is finished, before
// the next volume is opened; the whole file's CRC, in the last part, decides
// whether the file is kept.
TEST_F(VolumeShapes, EachFinishedPartIsCheckedAgainstItsOwnCrc) {
  const std::string whole =
      "aaaaaaaaaa"
      "bbbbbbbbbb"
      "cccccccccc";
  const std::string_view w = whole;
  const std::vector<std::string> names = {"setup.exe", "setup.z00", "setup.z01"};
  const struct {
    const char* what;
    PartShape middle;
    std::vector<std::string> errors;
  } cases[] = {
      {"wrong part CRC", {w.substr(10, 10), 29, 0x1234}, {"Packed data CRC failed in big.txt"}},
      // The value that means "no CRC", and parts older than the packed CRC.
      {"no part CRC", {w.substr(10, 10), 29, 0xFFFFFFFF}, {}},
      {"an old part", {w.substr(10, 10), 15, 0x1234}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetExitCode();
    frontEnd.errorLines.clear();
    ClearOut();
    ExtractSet(SplitSet("big.txt", whole, {{w.substr(0, 10)}, c.middle, {w.substr(20)}}), names);
    EXPECT_EQ(frontEnd.errorLines, c.errors) << frontEnd.Transcript();
    EXPECT_EQ(RecordedExitCode(), 0u);
    EXPECT_EQ(Read("big.txt"), whole);
  }
}

// The next volume may hold other blocks before the continuation: a comment,
// a block of an unknown kind.
TEST_F(VolumeShapes, TheContinuationIsFoundBehindOtherBlocks) {
  const std::string whole = "0123456789abcdefghij";
  const std::string_view w = whole;
  ArchiveWriter first = NewArchive();
  first.Comment("Title=Set");
  first.Entry(PartEntry("big.txt", whole, {w.substr(0, 7)}, true, false), AsBytes(w.substr(0, 7)));
  first.End({.flags = EndFlags::MoreVolumes});
  ArchiveWriter second = NewArchive();
  second.Comment("Title=Set");
  second.Unknown(0x77, {1, 2, 3, 4}, Bytes{9, 9, 9});
  second.Entry(PartEntry("big.txt", whole, {w.substr(7)}, false, true), AsBytes(w.substr(7)));
  second.File("after.txt", "after");
  second.End();
  ExtractSet({first.bytes(), second.bytes()}, {"setup.exe", "setup.z00"});
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_EQ(frontEnd.errorCount, 0) << frontEnd.Transcript();
  EXPECT_EQ(Read("big.txt"), whole);
  EXPECT_EQ(Read("after.txt"), "after");
}

// A volume that is missing and not supplied: between entries the run ends
// with a warning; inside a file that file is incomplete and fails.
TEST_F(VolumeShapes, AMissingVolumeEndsTheRun) {
  const std::string whole = "0123456789abcdefghij";
  const std::string_view w = whole;
  // Between entries: the first volume's files are whole.
  ArchiveWriter first = NewArchive();
  first.File("one.txt", "one");
  first.End({.flags = EndFlags::MoreVolumes});
  frontEnd.nextVolumes = {"", ""};
  Extract(first.bytes(), "setup.exe");
  EXPECT_EQ(frontEnd.volumePrompts,
            (std::vector<std::string>{temp.Name("setup.z00"), temp.Name("setup.z00"),
                                      temp.Name("setup.z00")}));
  EXPECT_EQ(frontEnd.errorLines, std::vector<std::string>{"The required volume is absent"});
  EXPECT_EQ(RecordedExitCode(), kExitWarning);
  EXPECT_EQ(Read("one.txt"), "one");

  // Inside a file.
  ResetExitCode();
  ClearOut();
  frontEnd.errorLines.clear();
  frontEnd.volumePrompts.clear();
  const std::vector<Bytes> set = SplitSet("big.txt", whole, {{w.substr(0, 5)}, {w.substr(5)}});
  Extract(set[0], "split.exe");
  EXPECT_EQ(frontEnd.errorLines,
            (std::vector<std::string>{"The required volume is absent", "CRC failed in big.txt"}));
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  EXPECT_EQ(Read("before.txt"), "before");
  EXPECT_FALSE(Exists("big.txt"));
}

// A service block (an alternate stream of the file before it) that goes on
// into the next volume, where the set's next volume is then asked for by its
// own name. Where streams are restored the block's data reads on into the
// next volume, and the driver then expects the volume after that; elsewhere
// it passes over the service data and meets the continuation there.
TEST_F(VolumeShapes, ServiceDataSplitAcrossVolumes) {
  const std::string data = "stream data that is split";
  const std::string_view d = data;
  const Bytes streamName = {':', 0, 's', 0, 0, 0};
  auto part = [&](std::string_view slice, bool first, bool last) {
    EntryShape e = PartEntry("STM", data, {slice}, first, last);
    e.type = BlockType::Service;
    e.attributes = 0;
    e.subData = streamName;
    return e;
  };
  ArchiveWriter first = NewArchive();
  first.File("a.txt", "alpha");
  first.Entry(part(d.substr(0, 9), true, false), AsBytes(d.substr(0, 9)));
  first.End({.flags = EndFlags::MoreVolumes});
  ArchiveWriter second = NewArchive();
  second.Entry(part(d.substr(9), false, true), AsBytes(d.substr(9)));
  second.File("b.txt", "beta");
  second.End({.flags = EndFlags::MoreVolumes});
  ArchiveWriter third = NewArchive();
  third.File("c.txt", "gamma");
  third.End();
  ExtractSet({first.bytes(), second.bytes(), third.bytes()},
             {"setup.exe", "setup.z00", "setup.z01"});
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_EQ(frontEnd.errorCount, 0) << frontEnd.Transcript();
  EXPECT_EQ(Read("a.txt"), "alpha");
  EXPECT_EQ(Read("b.txt"), "beta");
  EXPECT_EQ(Read("c.txt"), "gamma");
  EXPECT_TRUE(frontEnd.volumePrompts.empty());

  // The volume after it missing: it is asked for by its own name.
  ResetExitCode();
  ClearOut();
  frontEnd.lines.clear();
  frontEnd.nextVolumes.clear();
  fs::remove(temp.Native("setup.z01"));
  Extract(first.bytes(), "setup.exe");
  EXPECT_EQ(frontEnd.volumePrompts, std::vector<std::string>{temp.Name("setup.z01")})
      << frontEnd.Transcript();
  EXPECT_EQ(frontEnd.errorLines, std::vector<std::string>{"The required volume is absent"});
  EXPECT_EQ(RecordedExitCode(), kExitWarning);
  // Where the system keeps streams, the split stream is restored beside the
  // file (whole: its data reads on through the second volume).
  const std::vector<std::string> written =
      IsWideApiAvailable() ? std::vector<std::string>{"a.txt", "a.txt:s", "b.txt"}
                           : std::vector<std::string>{"a.txt", "b.txt"};
  EXPECT_EQ(Tree(), written);
}

}  // namespace
}  // namespace zub::test
