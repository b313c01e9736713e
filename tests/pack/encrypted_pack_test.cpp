// zubpack create --password: encrypted data and headers of both encryption
// versions, stored and compressed, read back by the module's driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "archive/archive_reader.h"
#include "common/messages.h"
#include "crypt/key_deriver.h"
#include "pack/compress_data.h"
#include "pack/pack_extract.h"
#include "pack/packer.h"
#include "support/test_front_end.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

// The key every successful case packs and extracts with; the wrong-password test extracts with a
// different string.
constexpr const char* kPassword = "a password long enough to tell the versions apart";

// Each test starts from the same input tree under a fresh temporary folder; TearDown resets the
// exit code and calls WipeKeyCache so one test's password state does not reach the next.
class EncryptedPack : public ::testing::Test {
 protected:
  // The exit code is reset before the files are written, so each test reads only codes its own
  // calls set.
  void SetUp() override {
    ResetExitCode();
    files_ = {
        {"in/text.txt", Text(test::TextData(100000, 1))},    // compresses
        {"in/noise.bin", Text(test::RandomData(20000, 2))},  // stored
        {"in/empty.txt", ""},
        {"in/tiny.txt", "tiny"},
        {"in/sub/block.txt", std::string(32, 'z')},  // a whole number of cipher blocks
    };
    for (const auto& [name, data] : files_) {
      // Parent folders come first: "in/sub/block.txt" cannot be opened until "in/sub" exists.
      fs::create_directories(Path(name).parent_path());
      std::ofstream(Path(name), std::ios::binary) << data;
    }
  }
  void TearDown() override {
    ResetExitCode();
    WipeKeyCache();
  }

  static std::string Text(const test::Bytes& b) { return std::string(b.begin(), b.end()); }
  fs::path Path(const std::string& rel) { return fs::path(temp.Native(rel)); }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file in binary mode; a path that cannot be opened gives an empty string, so
    // a missing file fails the comparison instead of throwing.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the module's extract command with ReplaceAll, so repeated extractions overwrite instead
  // of asking; with test set, the entries are checked and nothing is written. Returns the
  // command's exit code: 0 on success, 3 for the wrong password below.
  int Extract(const std::string& rel, const std::string& into, const std::string& password,
              bool test = false) {
    ExtractCommandOptions options;
    options.archive = Path(rel);
    options.destination = Path(into);
    options.replace = ReplacePolicy::ReplaceAll;
    options.password = password;
    options.test = test;
    return RunExtractCommand(options);
  }

  std::map<std::string, std::string> files_;
  test::TempFolder temp;
};

// Stored and compressed data, both versions, with and without encrypted
// headers, solid once.
TEST_F(EncryptedPack, RoundTripsVersionsLevelsAndHeaderModes) {
  // Covers both versions, level 0 (stored) and level 3, and encrypted headers, with solid mode
  // used only once.
  struct Case {
    uint8_t version;
    int level;
    bool headers, solid;
  } cases[] = {
      {36, 3, false, false}, {36, 3, true, true},  {29, 3, true, false},
      {29, 0, false, false}, {36, 0, true, false},
  };
  // Numbers the output folders, so each case extracts into an empty folder rather than over the
  // previous one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " level " + std::to_string(c.level) +
                 (c.headers ? " headers" : "") + (c.solid ? " solid" : ""));
    CreateOptions options;
    options.output = Path("a.zub");
    options.inputs = {Path("in")};
    options.level = c.level;
    options.solid = c.solid;
    options.password = kPassword;
    options.encryptHeaders = c.headers;
    options.cryptVersion = c.version;
    CreateArchive(options);

    // The listing needs the password only when the headers are encrypted.
    const Listing listing = ListArchive(Path("a.zub"), c.headers ? kPassword : "");
    EXPECT_FALSE(listing.damaged);
    // Five files plus the two folders "in" and "in/sub" give seven entries.
    EXPECT_EQ(listing.entries.size(), files_.size() + 2);  // with "in" and "in/sub"

    const std::string out = "out" + std::to_string(n++);
    ASSERT_EQ(Extract("a.zub", out, kPassword), 0);
    for (const auto& [name, data] : files_) EXPECT_EQ(Read(Path(out + "/" + name)), data) << name;
    // Test mode with an empty destination must also succeed with the password.
    EXPECT_EQ(Extract("a.zub", "", kPassword, true), 0);
  }
}

// Packs the two files with each version and walks the blocks until End, checking every entry's
// flags and version. Packed sizes must be multiples of 16, even for the four-byte "tiny.txt".
TEST_F(EncryptedPack, EntriesCarryTheVersionAndASalt) {
  for (uint8_t version : {29, 36}) {
    CreateOptions options;
    options.output = Path("a.zub");
    options.inputs = {Path("in/tiny.txt"), Path("in/text.txt")};
    options.level = 3;
    options.password = "pw";
    options.cryptVersion = version;
    CreateArchive(options);
    ArchiveReader r;
    ASSERT_TRUE(r.Open(temp.Name("a.zub").c_str()));
    int files = 0;
    while (r.ReadBlock() != 0 && r.currentBlockType() != BlockType::End) {
      const FileEntry& e = r.fileEntry();
      EXPECT_TRUE(e.flags & EntryFlags::Encrypted);
      EXPECT_TRUE(e.flags & EntryFlags::Salted);
      EXPECT_EQ(e.unpackVersion, version);
      EXPECT_EQ(e.packedSize % 16, 0u);
      files++;
      r.SeekToNextBlock();
    }
    EXPECT_EQ(files, 2);
  }
}

TEST_F(EncryptedPack, WrongPasswordLeavesNoFileAndReportsDamage) {
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers);
    CreateOptions options;
    options.output = Path("a.zub");
    options.inputs = {Path("in")};
    options.level = 3;
    options.password = kPassword;
    options.encryptHeaders = headers;
    CreateArchive(options);
    // Clears the code left by CreateArchive, so the 3 expected below comes from the extraction
    // alone.
    ResetExitCode();
    const std::string out = headers ? "wrong_h" : "wrong_d";
    EXPECT_EQ(Extract("a.zub", out, "not it"), 3);
    // Folders may be made (their headers are plain), and the empty file (it
    // has no data to decrypt); no other file is left.
    for (const auto& item : fs::recursive_directory_iterator(Path(out)))
      EXPECT_TRUE(item.is_directory() || item.path().filename() == "empty.txt") << item.path();
  }
}

// Each refused option set must throw PackError before anything is written; the final check
// confirms no archive file was left.
TEST_F(EncryptedPack, OptionsThatCannotWork) {
  CreateOptions options;
  options.output = Path("a.zub");
  options.inputs = {Path("in")};
  options.encryptHeaders = true;
  EXPECT_THROW(CreateArchive(options), PackError);  // no password
  options.password = std::string(128, 'p');
  EXPECT_THROW(CreateArchive(options), PackError);  // longer than the field
  options.password = "pw";
  // Version 30 is refused, while 29 and 36 are accepted in the tests above.
  options.cryptVersion = 30;
  EXPECT_THROW(CreateArchive(options), PackError);
  EXPECT_FALSE(fs::exists(Path("a.zub")));
}

}  // namespace
}  // namespace zub
