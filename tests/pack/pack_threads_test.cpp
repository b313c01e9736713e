// Packing on several threads: a non-solid entry owes nothing to what its
// compressor packed before, so the archive is byte for byte the same for
// every thread count, and it extracts to the files packed.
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
  files["in/empty.txt"] = "";
  files["in/sub/deeper/tiny.txt"] = "tiny";
  for (const auto& [name, data] : files) Write(name, data);
  fs::create_directories(Path("in/hollow"));

  struct Case {
    int level;
    PackMethod method;
  };
  for (const Case c : {Case{1, PackMethod::kLz}, Case{3, PackMethod::kAuto},
                       Case{5, PackMethod::kLz}, Case{2, PackMethod::kPpmd}}) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " method " +
                 std::to_string(static_cast<int>(c.method)));
    std::string first;
    for (int threads : {1, 2, 4}) {
      CreateOptions options;
      options.output = Path("t" + std::to_string(threads) + ".zub");
      options.inputs = {Path("in")};
      options.level = c.level;
      options.method.method = c.method;
      options.threads = threads;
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
