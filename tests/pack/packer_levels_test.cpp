// zubpack create with compression levels and solid archives, read back by
// the module's own block reader, comment reader and extraction driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "archive/block_format.h"
#include "common/messages.h"
#include "pack/compress_data.h"
#include "pack/pack_extract.h"
#include "pack/pack_folder_test.h"
#include "pack/packer.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;
using test::AsText;
using test::Bytes;

struct Listed {
  uint8_t method;
  uint16_t flags;
  uint64_t packed, size;
};

class PackerLevels : public test::PackFolderTest {
 protected:
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The file entries of an archive by name; solid is the main block's flag.
  std::map<std::string, Listed> List(const std::string& rel, bool* solid) {
    std::map<std::string, Listed> out;
    ArchiveReader r;
    EXPECT_TRUE(r.Open(temp.Name(rel).c_str()));
    *solid = r.solid();
    while (r.ReadBlock() != 0 && r.currentBlockType() != BlockType::End) {
      if (r.currentBlockType() == BlockType::File && !IsFolder(r.fileEntry())) {
        const FileEntry& e = r.fileEntry();
        out[e.name] = {e.method, e.flags, e.packedSize, e.unpackedSize};
      }
      r.SeekToNextBlock();
    }
    return out;
  }

  // Extracts with the module's driver; true when it reported success.
  bool Extract(const std::string& rel, const std::string& into) {
    ExtractCommandOptions options;
    options.archive = Path(rel);
    options.destination = Path(into);
    options.replace = ReplacePolicy::ReplaceAll;
    return RunExtractCommand(options) == 0;
  }
};

TEST_F(PackerLevels, EveryLevelSolidOrNotExtractsIdentically) {
  const std::map<std::string, std::string> files = {
      {"in/text.txt", AsText(test::TextData(120000, 1))},
      {"in/copy.txt", AsText(test::TextData(120000, 1)) + "changed end"},
      {"in/noise.bin", AsText(test::RandomData(50000, 2))},
      {"in/empty.txt", ""},
      {"in/tiny.txt", "tiny"},
      {"in/sub/more.txt", AsText(test::TextData(3000, 3))},
  };
  for (const auto& [name, data] : files) Write(name, data);

  for (int level = 0; level <= kLzBest; level++) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
      CreateOptions options;
      options.output = Path("a.zub");
      options.inputs = {Path("in")};
      options.level = level;
      options.solid = solid;
      // The LZ compressor's own levels: copies inside its window.
      options.method.method = PackMethod::kLz;
      const CreateSummary summary = CreateArchive(options);
      EXPECT_EQ(summary.files, files.size());

      bool mainSolid = false;
      const std::map<std::string, Listed> listed = List("a.zub", &mainSolid);
      EXPECT_EQ(mainSolid, solid);
      ASSERT_EQ(listed.size(), files.size());
      const uint8_t packedMethod = static_cast<uint8_t>(kMethodStored + level);
      for (const auto& [name, e] : listed) {
        SCOPED_TRACE(name);
        // Data that does not shrink is stored, whatever the level.
        const bool shrinks = level > 0 && (name == "in\\text.txt" || name == "in\\copy.txt" ||
                                           name == "in\\sub\\more.txt");
        EXPECT_EQ(e.method, shrinks ? packedMethod : kMethodStored);
        if (shrinks) {
          EXPECT_LT(e.packed, e.size);
        } else {
          EXPECT_EQ(e.packed, e.size);
        }
        // Every file but the first continues the solid stream.
        const bool first = name == "in\\copy.txt";
        EXPECT_EQ((e.flags & EntryFlags::SolidLink) != 0, solid && !first);
      }
      if (solid && level > 0) {
        // The second copy of the text costs little after the first.
        EXPECT_LT(listed.at("in\\text.txt").packed, listed.at("in\\copy.txt").packed / 10);
      }

      ASSERT_TRUE(Extract("a.zub", "out"));
      for (const auto& [name, data] : files) EXPECT_EQ(Read(Path("out/" + name)), data) << name;
      fs::remove_all(Path("out"));
      fs::remove(Path("a.zub"));
    }
  }
}

// Files that do not shrink are stored: a small one on the evidence of a
// trial, and one whose start shrinks (bytes below 200) but whose whole does
// not (noise after it), after it was compressed, given up on and taken
// back. The solid stream goes on as if the decoder had never seen them: the
// file after them is coded against the one before.
TEST_F(PackerLevels, IncompressibleFilesAreStoredAndTheSolidStreamSkipsThem) {
  const std::string text = AsText(test::TextData(200000, 4));
  Write("in/a.txt", text);
  Write("in/b.bin", AsText(test::RandomData(60000, 5)));
  std::string c = AsText(test::RandomData(64 * 1024, 6));
  for (char& ch : c) ch = static_cast<char>(static_cast<uint8_t>(ch) % 200);
  Write("in/c.bin", c + AsText(test::RandomData(6 << 20, 7)));
  Write("in/d.txt", text.substr(1000, 150000) + "end");
  for (int level : {1, 3}) {
    CreateOptions options;
    options.output = Path("g.zub");
    options.inputs = {Path("in")};
    options.level = level;
    options.solid = true;
    options.method.method = PackMethod::kLz;
    CreateArchive(options);
    bool solid = false;
    const std::map<std::string, Listed> listed = List("g.zub", &solid);
    EXPECT_EQ(listed.at("in\\b.bin").method, kMethodStored);
    EXPECT_EQ(listed.at("in\\c.bin").method, kMethodStored);
    EXPECT_NE(listed.at("in\\d.txt").method, kMethodStored);
    EXPECT_LT(listed.at("in\\d.txt").packed, 5000u);

    ASSERT_TRUE(Extract("g.zub", "out"));
    for (const char* name : {"in/a.txt", "in/b.bin", "in/c.bin", "in/d.txt"}) {
      EXPECT_EQ(Read(Path(std::string("out/") + name)), Read(Path(name))) << name;
    }
    fs::remove_all(Path("out"));
  }
}

TEST_F(PackerLevels, CommentIsCompressedWhenThatIsSmaller) {
  std::string script;
  for (int i = 0; i < 200; i++)
    script += "Shortcut=D, \"program" + std::to_string(i % 7) + ".exe\"\r\n";
  Write("in/a.txt", "a");
  for (const std::string& comment : {script, std::string("Silent=1")}) {
    Write("script.txt", comment);
    CreateOptions options;
    options.output = Path("c.zub");
    options.inputs = {Path("in")};
    options.commentFile = Path("script.txt");
    options.level = 5;
    CreateArchive(options);

    ArchiveReader r;
    ASSERT_TRUE(r.Open(temp.Name("c.zub").c_str()));
    ASSERT_NE(r.FindServiceBlock("CMT"), 0u);
    const bool compressed = r.serviceEntry().method != kMethodStored;
    EXPECT_EQ(compressed, comment.size() > 100);
    if (compressed) {
      EXPECT_LT(r.serviceEntry().packedSize, comment.size() / 4);
    }
    ByteArray text;
    ASSERT_TRUE(ReadComment(r, text));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), text.count()), comment);
  }
}

}  // namespace
}  // namespace zub
