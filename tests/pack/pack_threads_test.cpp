// Packing on several threads: a non-solid entry owes nothing to what its
// compressor packed before, the work done ahead of a solid stream needs
// nothing of it, and the match finder's thread finds what it would have
// found in line, so the archive is byte for byte the same for every thread
// count, and it extracts to the files packed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same entry from a fresh compressor and from one that packed other
// entries first, one of them taken back (as when the packer stores it).
TEST(PackThreads, NonSolidEntryOwesNothingToTheEntriesBefore) {
  const Bytes entry = test::TextData(120000, 11);
  Bytes other = test::TextData(80000, 12);
  const Bytes noise = test::RandomData(40000, 13);
  other.insert(other.end(), noise.begin(), noise.end());
  for (int level = kLzFastest; level <= kLzBest; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    test::Packer fresh(level);
    const Bytes alone = fresh.Entry(entry, false);
    test::Packer used(level);
    used.Entry(other, false);
    used.Dropped(test::TextData(60000, 14), false);
    EXPECT_EQ(used.Entry(entry, false), alone);
    used.Entry(entry, true);  // a solid run in between
    EXPECT_EQ(used.Entry(entry, false), alone);
  }
}

// The best level's match finder searching the next chunk on its own thread
// finds the same matches at the same points: every entry's bytes are those
// of the finder on the compressor's thread, through long solid entries, an
// entry taken back part way (with a chunk searched ahead), entries shorter
// than a chunk, and a fresh entry after them.
TEST(PackThreads, FinderOnItsOwnThreadChangesNoByte) {
  const Bytes longText = test::TextData(800000, 31);
  Bytes mixed = test::TextData(200000, 32);
  const Bytes noise = test::RandomData(200000, 33);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  const Bytes shortText = test::TextData(70000, 34);
  {
    test::Packer plain(kLzBest);
    test::Packer threaded(kLzBest);
    threaded.compressor.SetFinderThread(true);
    struct Step {
      const Bytes& data;
      bool solid;
      size_t piece;
      bool dropped;
    };
    for (const Step& step :
         {Step{longText, false, 100000, false}, Step{mixed, true, 1 << 20, false},
          Step{longText, true, 600000, true}, Step{shortText, true, 30000, false},
          Step{mixed, true, 65536, false}, Step{longText, false, 300000, false}}) {
      if (step.dropped) {
        plain.Dropped(step.data, step.solid);
        threaded.Dropped(step.data, step.solid);
        continue;
      }
      const Bytes expected = plain.Entry(step.data, step.solid, step.piece);
      EXPECT_TRUE(threaded.Entry(step.data, step.solid, step.piece) == expected)
          << step.data.size() << " bytes, solid " << step.solid;
    }
  }
}

using PackThreadsArchive = test::PackFolderTest;

TEST_F(PackThreadsArchive, SameBytesForEveryThreadCountAndExtractsExactly) {
  // Text of several kinds, copies, data that is stored (noise), text with
  // noise after it, empty files and folders.
  std::map<std::string, std::string> files;
  for (int i = 0; i < 12; i++) {
    files["in/t" + std::to_string(i) + ".txt"] = AsText(test::TextData(2000 + 3000 * i, 20 + i));
  }
  files["in/copy.txt"] = files["in/t7.txt"];
  files["in/noise.bin"] = AsText(test::RandomData(30000, 40));
  files["in/mixed.bin"] = AsText(test::TextData(30000, 41)) + AsText(test::RandomData(60000, 42));
  // Long enough for the match finder's own thread and for method trials
  // past the start.
  files["in/long.txt"] = AsText(test::TextData(1100000, 43));
  files["in/empty.txt"] = "";
  files["in/sub/deeper/tiny.txt"] = "tiny";
  for (const auto& [name, data] : files) Write(name, data);
  fs::create_directories(Path("in/hollow"));

  // Solid archives too: their stream is coded on one thread, with files
  // read and tried ahead of it and the match finder beside it.
  struct Case {
    int level;
    PackMethod method;
    bool solid;
  };
  for (const Case c : {Case{1, PackMethod::kLz, false}, Case{3, PackMethod::kAuto, false},
                       Case{5, PackMethod::kLz, false}, Case{2, PackMethod::kPpmd, false},
                       Case{3, PackMethod::kAuto, true}, Case{5, PackMethod::kLz, true}}) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " method " +
                 std::to_string(static_cast<int>(c.method)) + (c.solid ? " solid" : ""));
    std::string first;
    for (int threads : {1, 2, 4}) {
      CreateOptions options;
      options.output = Path("t" + std::to_string(threads) + ".zub");
      options.inputs = {Path("in")};
      options.level = c.level;
      options.method.method = c.method;
      options.threads = threads;
      options.solid = c.solid;
      const CreateSummary summary = CreateArchive(options);
      EXPECT_EQ(summary.files, files.size());
      EXPECT_EQ(summary.folders, 4u);
      const std::string bytes = ReadFile(options.output);
      if (threads == 1) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << threads << " threads";
      }
    }
    fs::remove_all(Path("out"));
    ExtractCommandOptions extract;
    extract.archive = Path("t4.zub");
    extract.destination = Path("out");
    extract.replace = ReplacePolicy::ReplaceAll;
    ASSERT_EQ(RunExtractCommand(extract), 0);
    for (const auto& [name, data] : files) {
      EXPECT_TRUE(ReadFile(Path("out/" + name)) == data) << name;
    }
    EXPECT_TRUE(fs::is_directory(Path("out/in/hollow")));
  }
}

}  // namespace
}  // namespace zub
