// Sets of volumes made by zubpack (stored and compressed, solid or not, both
// naming schemes) read back across their volumes by the module's reader,
// comment reader and extraction driver; what a missing, wrong or damaged
// volume does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "archive/volume_switch.h"
#include "common/messages.h"
#include "crypt/key_deriver.h"
#include "extract/extractor.h"
#include "pack/compress_data.h"
#include "pack/pack_extract.h"
#include "pack/packer.h"
#include "pack/volume_splitter.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::AsText;
using test::Bytes;

// An archived name ("in\\x") as a relative native path.
std::string Native(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// One block of a set as the reader sees it, volume by volume.
struct Part {
  size_t volume;
  uint8_t type;
  std::string name;
  uint16_t flags;
  uint64_t packed;
};

class Volumes : public ::testing::Test {
 protected:
  void SetUp() override { ResetExitCode(); }
  void TearDown() override { ResetExitCode(); }

  fs::path Path(const std::string& rel) { return fs::path(temp.Native(rel)); }

  std::map<std::string, std::string> WriteInputs() {
    const std::map<std::string, std::string> files = {
        {"in/text.txt", AsText(test::TextData(9000, 1))},
        {"in/noise.bin", AsText(test::RandomData(3000, 2))},
        {"in/empty.txt", ""},
        {"in/tiny.txt", "tiny"},
        {"in/sub/more.txt", AsText(test::TextData(2500, 3))},
    };
    for (const auto& [name, data] : files) WriteFile(Path(name), data);
    return files;
  }

  std::vector<fs::path> Create(const std::string& output, uint64_t volumeSize, bool numbered,
                               int level, bool solid, const std::string& comment = "") {
    fs::create_directories(Path(output).parent_path());
    CreateOptions options;
    options.output = Path(output);
    options.inputs = {Path("in")};
    options.level = level;
    options.solid = solid;
    options.volumeSize = volumeSize;
    options.numberedVolumes = numbered;
    if (!comment.empty()) {
      WriteFile(Path("comment.txt"), comment);
      options.commentFile = Path("comment.txt");
    }
    return CreateArchive(options).volumes;
  }

  // Every block of the set, following MoreVolumes from volume to volume.
  std::vector<Part> Walk(const fs::path& first) {
    std::vector<Part> parts;
    ArchiveReader r;
    EXPECT_TRUE(r.Open(first.string().c_str()));
    size_t volume = 0;
    while (r.ReadBlock() != 0) {
      const uint8_t type = r.currentBlockType();
      if (type == BlockType::End) {
        if ((r.endFlags() & EndFlags::MoreVolumes) == 0) break;
        EXPECT_TRUE(NextVolume(r, nullptr, 'X'));
        volume++;
        r.Seek(static_cast<int64_t>(r.blockStart()), SeekOrigin::Begin);
        continue;
      }
      if (type == BlockType::File || type == BlockType::Service) {
        const FileEntry& e = type == BlockType::File ? r.fileEntry() : r.serviceEntry();
        parts.push_back({volume, type, e.name, e.flags, e.packedSize});
      }
      r.SeekToNextBlock();
    }
    return parts;
  }

  // Extracts the set with the module's driver into `into`.
  void Extract(const fs::path& first, const std::string& into) {
    fs::create_directories(Path(into));
    const fs::path saved = fs::current_path();
    fs::current_path(Path(into));
    ExtractionRequest request;
    request.masks.AddString("*");
    request.archiveNames.AddString(first.string().c_str());
    RunExtraction(request);
    fs::current_path(saved);
  }

  void ExpectExtracted(const std::map<std::string, std::string>& files, const std::string& into) {
    for (const auto& [name, data] : files) {
      EXPECT_EQ(ReadFile(Path(into + "/" + name)), data) << name;
    }
  }

  test::TempFolder temp;
  test::RecordingFrontEnd frontEnd;
};

TEST_F(Volumes, EveryMethodAndSizeExtractsAcrossTheSetUnderBothNamings) {
  const std::map<std::string, std::string> files = WriteInputs();
  const std::string comment = "Title=Volumes\n" + AsText(test::TextData(700, 5));
  for (bool numbered : {true, false}) {
    for (int level : {0, 3}) {
      for (bool solid : {false, true}) {
        for (uint64_t size : {150u, 333u, 1000u, 1u << 20}) {
          SCOPED_TRACE(std::string(numbered ? "numbered" : "extension") + " level " +
                       std::to_string(level) + (solid ? " solid" : "") + " size " +
                       std::to_string(size));
          const std::string dir = "set" + std::to_string(numbered) + std::to_string(level) +
                                  std::to_string(solid) + std::to_string(size);
          std::vector<fs::path> volumes;
          try {
            volumes = Create(dir + "/a.zub", size, numbered, level, solid, comment);
          } catch (const PackError& e) {
            // Extension names count a.z00 to a.z99: a set of 150-byte volumes
            // needs more.
            EXPECT_TRUE(!numbered && size == 150u) << e.what();
            continue;
          }
          ASSERT_FALSE(volumes.empty());
          EXPECT_EQ(volumes.size() == 1, size == 1u << 20);
          // The names of the set, and no volume larger than asked.
          fs::path expected = Path(dir + (numbered ? "/a.part1.zub" : "/a.zub"));
          for (const fs::path& volume : volumes) {
            EXPECT_EQ(volume, expected);
            EXPECT_LE(fs::file_size(volume), size);
            expected = FollowingVolumeName(
                expected, numbered ? VolumeNaming::Numbered : VolumeNaming::Extension);
          }
          if (numbered && volumes.size() > 10) {
            EXPECT_EQ(volumes[9].filename(), "a.part10.zub");
          }
          if (!numbered && volumes.size() > 11) {
            EXPECT_EQ(volumes[11].filename(), "a.z10");
          }

          // Split entries: parts in consecutive volumes, flags chained.
          const std::vector<Part> parts = Walk(volumes.front());
          int splits = 0;
          for (size_t i = 0; i < parts.size(); i++) {
            if (parts[i].flags & EntryFlags::ToNextVolume) {
              splits++;
              ASSERT_LT(i + 1, parts.size());
              EXPECT_EQ(parts[i + 1].name, parts[i].name);
              EXPECT_EQ(parts[i + 1].volume, parts[i].volume + 1);
              EXPECT_TRUE(parts[i + 1].flags & EntryFlags::FromPreviousVolume);
            }
          }
          if (size < 1000u) {
            EXPECT_GT(splits, 0);
          }
          if (volumes.size() == 1) {
            EXPECT_EQ(splits, 0);
          }

          // The comment, read across volumes through the first one.
          {
            ArchiveReader r;
            ASSERT_TRUE(r.Open(volumes.front().string().c_str()));
            EXPECT_TRUE(r.hasComment());
            ByteArray text;
            ASSERT_TRUE(ReadComment(r, text));
            EXPECT_EQ(std::string(text.data(), text.data() + text.count()), comment);
          }

          Extract(volumes.front(), dir + "/out");
          EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
          EXPECT_EQ(frontEnd.errorCount, 0) << frontEnd.Transcript();
          ExpectExtracted(files, dir + "/out");
          EXPECT_TRUE(frontEnd.volumePrompts.empty());

          // zubpack list follows the set and lists each file once.
          const Listing listing = ListArchive(volumes.front());
          EXPECT_FALSE(listing.damaged);
          EXPECT_EQ(listing.entries.size(), files.size() + 2);  // and "in", "in/sub"
          ResetExitCode();
          frontEnd.lines.clear();
        }
      }
    }
  }
}

TEST_F(Volumes, ABoundaryInsideAHeaderMovesTheWholeHeaderOn) {
  WriteFile(Path("in/first.txt"), std::string(400, 'a'));
  WriteFile(Path("in/second.txt"), std::string(400, 'b'));
  // Where the second file's header starts in the whole archive: the first
  // volume ends ten bytes into that header.
  Create("whole.zub", 0, true, 0, false);
  uint64_t second = 0;
  {
    ArchiveReader r;
    ASSERT_TRUE(r.Open(Path("whole.zub").string().c_str()));
    while (r.ReadBlock() != 0 && r.currentBlockType() != BlockType::End) {
      if (std::string(r.fileEntry().name) == "in\\second.txt") second = r.blockStart();
      r.SeekToNextBlock();
    }
  }
  ASSERT_GT(second, 0u);
  const uint64_t endBlock = BuildEndHeader(EndShape{0, std::nullopt, 0}).size();
  const std::vector<fs::path> volumes = Create("cut/a.zub", second + 10 + endBlock, true, 0, false);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(fs::file_size(volumes[0]), second + endBlock);
  const std::vector<Part> parts = Walk(volumes.front());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[2].name, "in\\second.txt");
  EXPECT_EQ(parts[2].volume, 1u);
  EXPECT_EQ(parts[2].flags & (EntryFlags::FromPreviousVolume | EntryFlags::ToNextVolume), 0);
  Extract(volumes.front(), "out");
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_EQ(ReadFile(Path("out/in/second.txt")), std::string(400, 'b'));
}

// Encrypted headers across a set: every volume repeats the plain main block
// and seals its own headers; the module, zubpack list and zubpack extract
// read the set with one password asked once.
class EncryptedVolumes : public Volumes {
 protected:
  static constexpr const char* kPassword = "volumes sealed with a password of some length";

  void TearDown() override {
    Volumes::TearDown();
    WipeKeyCache();
  }

  struct Case {
    int level;
    PackMethod method;
    bool solid;
    uint8_t version;
    bool numbered;
  };

  std::vector<fs::path> CreateSealed(const std::string& output, const Case& c,
                                     const std::string& password = kPassword) {
    fs::create_directories(Path(output).parent_path());
    CreateOptions options;
    options.output = Path(output);
    options.inputs = {Path("in")};
    options.level = c.level;
    options.method.method = c.method;
    options.solid = c.solid;
    options.volumeSize = 1500;
    options.numberedVolumes = c.numbered;
    options.password = password;
    options.encryptHeaders = true;
    options.cryptVersion = c.version;
    return CreateArchive(options).volumes;
  }

  int ZubpackExtract(const fs::path& first, const std::string& into, bool test) {
    ExtractCommandOptions options;
    options.archive = first;
    options.destination = Path(into);
    options.replace = ReplacePolicy::ReplaceAll;
    options.password = kPassword;
    options.test = test;
    PackFrontEndOptions frontEndOptions = StandardPackFrontEndOptions(test, options.replace);
    frontEndOptions.password = kPassword;
    frontEndOptions.interactive = false;
    PackFrontEnd quiet(frontEndOptions);
    const int code = RunExtractCommand(options, quiet);
    SetFrontEnd(&frontEnd);
    return code;
  }
};

TEST_F(EncryptedVolumes, EveryMethodVersionAndNamingRoundTrips) {
  const std::map<std::string, std::string> files = WriteInputs();
  const Case cases[] = {
      {0, PackMethod::kAuto, false, 36, true}, {0, PackMethod::kAuto, true, 29, false},
      {3, PackMethod::kLz, false, 29, true},   {3, PackMethod::kLz, true, 36, false},
      {3, PackMethod::kPpmd, true, 36, true},  {3, PackMethod::kPpmd, false, 29, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "enc" + std::to_string(n++);
    SCOPED_TRACE(dir + " level " + std::to_string(c.level) + " method " +
                 std::to_string(int(c.method)) + (c.solid ? " solid" : "") + " version " +
                 std::to_string(c.version) + (c.numbered ? " numbered" : " extension"));
    const std::vector<fs::path> volumes = CreateSealed(dir + "/a.zub", c);
    ASSERT_GE(volumes.size(), 3u);
    EXPECT_EQ(volumes[1].filename(), c.numbered ? "a.part2.zub" : "a.z00");
    for (const fs::path& volume : volumes) {
      // Names never show, and each volume opens with its own plain main
      // block that tells the cipher version.
      const std::string bytes = ReadFile(volume);
      EXPECT_EQ(bytes.find("text.txt"), std::string::npos) << volume;
      ASSERT_GT(bytes.size(), kFirstEncryptedOffset + 1);
      EXPECT_EQ(uint8_t(bytes[kMarkerSize + 2]), BlockType::Main);
      const uint16_t flags =
          uint16_t(uint8_t(bytes[kMarkerSize + 3]) | uint8_t(bytes[kMarkerSize + 4]) << 8);
      EXPECT_TRUE(flags & MainFlags::EncryptedHeaders);
      EXPECT_EQ(bool(flags & MainFlags::NumberedVolumes), c.numbered);
      EXPECT_EQ(uint8_t(bytes[kMarkerSize + kMainBlockSize]), c.version);
    }

    // The module's driver: one prompt for the whole set, which then shares
    // one key for its headers and one for its data.
    frontEnd.passwords = {kPassword};
    frontEnd.passwordPrompts.clear();
    const uint32_t derivations = KeyDerivationCount();
    Extract(volumes.front(), dir + "/out");
    EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
    EXPECT_EQ(frontEnd.errorCount, 0) << frontEnd.Transcript();
    EXPECT_EQ(frontEnd.passwordPrompts.size(), 1u);
    EXPECT_LE(KeyDerivationCount() - derivations, 2u);
    ExpectExtracted(files, dir + "/out");
    int switches = 0;
    for (const std::string& line : frontEnd.lines)
      switches += line.rfind("Extracting from ", 0) == 0;
    EXPECT_EQ(switches, int(volumes.size()) - 1) << frontEnd.Transcript();

    // zubpack list, test and extract follow the set with the password given.
    const Listing listing = ListArchive(volumes.front(), kPassword);
    EXPECT_FALSE(listing.damaged);
    EXPECT_EQ(listing.entries.size(), files.size() + 2);
    EXPECT_EQ(ZubpackExtract(volumes.front(), "", true), 0);
    EXPECT_EQ(ZubpackExtract(volumes.front(), dir + "/zubpack", false), 0);
    ExpectExtracted(files, dir + "/zubpack");
    ResetExitCode();
    frontEnd.lines.clear();
  }
}

// A second volume whose headers do not open with the set's password (made
// with another, or its salt damaged), or a volume of another set sealed with
// the same password: reported, refused as the next volume, and the file that
// went on into it is not left behind.
TEST_F(EncryptedVolumes, APartThatIsNotTheSetsIsRefusedAndLeavesNoPartialFile) {
  const std::map<std::string, std::string> files = WriteInputs();
  const Case stored{0, PackMethod::kAuto, false, 36, true};
  const std::vector<fs::path> ours = CreateSealed("ours/a.zub", stored);
  ASSERT_GE(ours.size(), 3u);
  // The entry that goes on from the first volume into the second.
  frontEnd.passwords = {kPassword};
  std::string split;
  for (const Part& p : Walk(ours.front())) {
    if (p.volume == 0 && (p.flags & EntryFlags::ToNextVolume)) split = p.name;
  }
  ASSERT_FALSE(split.empty());
  const std::string second = ReadFile(ours[1]);
  const std::vector<fs::path> otherPassword =
      CreateSealed("other/a.zub", stored, "another password");
  WriteFile(Path("else/in/x.bin"), AsText(test::RandomData(4000, 9)));
  CreateOptions elsewhere;
  elsewhere.output = Path("else/b.zub");
  elsewhere.inputs = {Path("else/in")};
  elsewhere.volumeSize = 1500;
  elsewhere.password = kPassword;
  elsewhere.encryptHeaders = true;
  const std::vector<fs::path> otherSet = CreateArchive(elsewhere).volumes;
  ASSERT_GE(otherSet.size(), 2u);
  std::string damagedSalt = second;
  damagedSalt[kFirstEncryptedOffset + 1 + 3] ^= 0x10;

  const struct {
    const char* what;
    std::string bytes;
    bool undecryptable;
  } cases[] = {
      {"another password", ReadFile(otherPassword[1]), true},
      {"damaged salt", damagedSalt, true},
      {"another set", ReadFile(otherSet[1]), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(ours[1], c.bytes);
    const std::string out = "out" + std::to_string(n++);
    ResetExitCode();
    frontEnd.errorLines.clear();
    frontEnd.volumePrompts.clear();
    frontEnd.passwords = {kPassword};
    Extract(ours.front(), out);
    EXPECT_EQ(RecordedExitCode(), kExitDamaged) << frontEnd.Transcript();
    const std::string refused =
        "CRC failed in the encrypted file " + ours[1].string() + " (wrong password ?)";
    std::vector<std::string> expected;
    if (c.undecryptable) expected.push_back(refused);
    expected.push_back("The required volume is absent");
    expected.push_back("CRC failed in the encrypted file " + split + " (wrong password ?)");
    EXPECT_EQ(frontEnd.errorLines, expected) << frontEnd.Transcript();
    EXPECT_EQ(frontEnd.volumePrompts.size(), 1u);
    // Only what lay wholly in the first volume is there, and it is whole.
    EXPECT_FALSE(fs::exists(Path(out + "/" + Native(split))));
    size_t complete = 0;
    for (const auto& [name, data] : files) {
      if (!fs::exists(Path(out + "/" + name))) continue;
      EXPECT_EQ(ReadFile(Path(out + "/" + name)), data) << name;
      complete++;
    }
    EXPECT_GT(complete, 0u);
    // zubpack extract ends the same way.
    EXPECT_EQ(ZubpackExtract(ours.front(), "zubpack" + std::to_string(n), false), 3);
    EXPECT_FALSE(fs::exists(Path("zubpack" + std::to_string(n) + "/" + Native(split))));
  }
}

class VolumeTrouble : public Volumes {
 protected:
  void SetUp() override {
    Volumes::SetUp();
    files = WriteInputs();
    volumes = Create("set/a.zub", 1000, true, 3, true);
    ASSERT_GE(volumes.size(), 4u);
  }
  std::map<std::string, std::string> files;
  std::vector<fs::path> volumes;
};

TEST_F(VolumeTrouble, AMissingVolumeIsAskedForAndTakenFromTheAnswer) {
  const fs::path moved = Path("elsewhere/second");
  fs::create_directories(moved.parent_path());
  fs::rename(volumes[1], moved);
  frontEnd.nextVolumes = {"", moved.string()};
  Extract(volumes.front(), "out");
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  // The volume after it is found beside the others again.
  EXPECT_EQ(frontEnd.volumePrompts,
            (std::vector<std::string>{volumes[1].string(), volumes[1].string()}));
  ExpectExtracted(files, "out");
  // Each volume taken is logged by its file name.
  int logged = 0;
  for (const std::string& line : frontEnd.lines) logged += line.rfind("Extracting from ", 0) == 0;
  EXPECT_EQ(logged, int(volumes.size()) - 1) << frontEnd.Transcript();
}

TEST_F(VolumeTrouble, TheOtherSchemesNameIsOpenedWithoutAsking) {
  fs::rename(volumes[1], Path("set/a.part1.z00"));
  Extract(volumes.front(), "out");
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_TRUE(frontEnd.volumePrompts.empty());
  ExpectExtracted(files, "out");
}

TEST_F(VolumeTrouble, GivingUpOrEndlessRetriesEndTheRunWithTheVolumeAbsent) {
  // The entry that goes on from the second volume into the missing third.
  std::string split;
  for (const Part& p : Walk(volumes.front())) {
    if (p.volume == 1 && (p.flags & EntryFlags::ToNextVolume)) split = p.name;
  }
  ASSERT_FALSE(split.empty());
  fs::rename(volumes[2], Path("away"));
  for (int answers : {0, 100000}) {
    SCOPED_TRACE(answers);
    ResetExitCode();
    frontEnd.errorLines.clear();
    frontEnd.volumePrompts.clear();
    // An answer that keeps confirming the missing name is asked a bounded number of times.
    frontEnd.nextVolumes.assign(size_t(answers), "");
    Extract(volumes.front(), "out" + std::to_string(answers));
    EXPECT_LE(frontEnd.volumePrompts.size(), answers == 0 ? 1u : 100u);
    // The file that went on there is incomplete: it fails its check and is
    // not left behind; the run ends.
    EXPECT_EQ(frontEnd.errorLines,
              (std::vector<std::string>{"The required volume is absent", "CRC failed in " + split}))
        << frontEnd.Transcript();
    EXPECT_EQ(RecordedExitCode(), kExitDamaged);
    EXPECT_FALSE(fs::exists(Path("out" + std::to_string(answers) + "/" + Native(split))));
  }
  // A run stopped meanwhile (Cancel) asks no more.
  ResetExitCode();
  frontEnd.volumePrompts.clear();
  frontEnd.nextVolumes.assign(1000, "");
  ArchiveReader r;
  ASSERT_TRUE(r.Open(volumes[1].string().c_str()));
  ASSERT_NE(r.FindBlock(BlockType::End), 0u);
  frontEnd.running = false;
  EXPECT_FALSE(NextVolume(r, nullptr, 'X'));
  EXPECT_TRUE(frontEnd.volumePrompts.empty());
  // The reader is back on the volume it had.
  EXPECT_TRUE(r.IsOpen());
  EXPECT_EQ(std::string(r.nameAnsi), volumes[1].string());
}

TEST_F(VolumeTrouble, AVolumeOfAnotherSetIsNotTakenForTheNextOne) {
  // A set of other files whose second volume lies where ours is expected.
  WriteFile(Path("other/in/x.txt"), AsText(test::RandomData(3000, 9)));
  CreateOptions options;
  options.output = Path("other/b.zub");
  options.inputs = {Path("other/in")};
  options.level = 3;
  options.volumeSize = 1000;
  const std::vector<fs::path> others = CreateArchive(options).volumes;
  ASSERT_GE(others.size(), 2u);
  const fs::path right = Path("elsewhere/right");
  fs::create_directories(right.parent_path());
  fs::rename(volumes[1], right);
  fs::copy_file(others[1], volumes[1]);
  frontEnd.nextVolumes = {"", right.string()};
  Extract(volumes.front(), "out");
  EXPECT_EQ(RecordedExitCode(), 0u) << frontEnd.Transcript();
  EXPECT_EQ(frontEnd.volumePrompts.size(), 2u);
  ExpectExtracted(files, "out");
}

TEST_F(VolumeTrouble, DamagedPartDataFailsItsPackedCrcAndTheFile) {
  // A byte in the middle of the first volume's split part.
  const std::vector<Part> parts = Walk(volumes.front());
  std::string split;
  for (const Part& p : parts) {
    if (p.volume == 0 && (p.flags & EntryFlags::ToNextVolume)) split = p.name;
  }
  ASSERT_FALSE(split.empty());
  std::string bytes = ReadFile(volumes[0]);
  bytes[bytes.size() - 20] ^= 0x55;  // just before the end block
  WriteFile(volumes[0], bytes);
  Extract(volumes.front(), "out");
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  const std::string transcript = frontEnd.Transcript();
  EXPECT_NE(transcript.find("Packed data CRC failed in " + split), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("CRC failed in " + split), std::string::npos) << transcript;
}

TEST_F(VolumeTrouble, ATruncatedVolumeEndsTheFileItHeld) {
  std::string bytes = ReadFile(volumes[1]);
  WriteFile(volumes[1], bytes.substr(0, bytes.size() / 2));
  Extract(volumes.front(), "out");
  EXPECT_NE(RecordedExitCode(), 0u);
  EXPECT_GT(frontEnd.errorCount, 0);
  // Whatever was extracted is whole; damaged files are not left behind.
  for (const auto& [name, data] : files) {
    if (fs::exists(Path("out/" + name))) {
      EXPECT_EQ(ReadFile(Path("out/" + name)), data) << name;
    }
  }
}

}  // namespace
}  // namespace zub
