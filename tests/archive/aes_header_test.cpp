// Archives with encrypted headers under the real cipher: both encryption
// versions, a salt and key per block, damaged salts, truncated headers, and
// the stop check between key derivations.
#include <gtest/gtest.h>

#include <vector>

#include "archive/archive_fixtures.h"
#include "common/charset.h"
#include "crypt/key_deriver.h"
#include "pack/aes_encryptor.h"

namespace zub::test {
namespace {

constexpr const char* kPassword = "a password long enough to tell the versions apart";

// Passes everything to the reader's real cipher and records what it decrypts.
class RecordingAes final : public HeaderDecryptor {
 public:
  void SetBlockKey(const char* password, const uint8_t* salt, bool preserveInput) override {
    keys++;
    aes.SetBlockKey(password, salt, preserveInput);
  }
  void Decrypt(uint8_t* data, uint32_t size) override {
    sizes.push_back(size);
    aes.Decrypt(data, size);
  }
  AesHeaderDecryptor aes;
  int keys = 0;
  std::vector<uint32_t> sizes;
};

class AesHeaders : public ::testing::Test, public ReaderTest {
 protected:
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }

  // `sealedAs` is the version whose derivation encrypts; `claimed` the one
  // the main block states. Headers share one salt (one derivation, which the
  // reader then finds in the cache) unless each is to have its own.
  struct Built {
    Bytes data;
    std::vector<size_t> starts;  // where each encrypted block starts
  };
  Built Build(uint8_t sealedAs, uint8_t claimed, bool saltPerBlock = false) {
    ArchiveWriter w =
        StartArchive({.flags = MainFlags::EncryptedHeaders, .cipherVersion = claimed});
    w.EncryptHeaders(PasswordHeaderEncryptor(kPassword, sealedAs));
    if (!saltPerBlock) w.SetHeaderSalt({3, 1, 4, 1, 5, 9, 2, 6});
    Built b;
    b.starts.push_back(w.size());
    w.Comment("the script");
    b.starts.push_back(w.size());
    w.File("docs\\a.txt", "alpha");
    b.starts.push_back(w.size());
    w.File("b.txt", std::string(300, 'b'));
    b.starts.push_back(w.size());
    w.End();
    b.data = w.bytes();
    return b;
  }

  std::vector<uint8_t> Types(ArchiveReader& r) {
    std::vector<uint8_t> types;
    while (r.ReadBlock() != 0) {
      types.push_back(r.currentBlockType());
      r.SeekToNextBlock();
    }
    return types;
  }
};

TEST_F(AesHeaders, BothVersionsReadWithTheirOwnDerivation) {
  const std::vector<uint8_t> all = {BlockType::Service, BlockType::File, BlockType::File,
                                    BlockType::End};
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(int(version));
    ResetExitCode();
    frontEnd.errorLines.clear();
    char password[kPasswordCapacity] = {};
    StrCopy(password, kPassword);
    ArchiveReader r(password);
    ASSERT_TRUE(r.Open(Put(Build(version, version).data).c_str()));
    EXPECT_TRUE(r.hasComment());
    EXPECT_EQ(Types(r), all);
    EXPECT_EQ(RecordedExitCode(), kExitSuccess) << frontEnd.Transcript();

    // Sealed under the other version's derivation: the first block fails.
    ResetExitCode();
    const std::string name = Put(Build(version == 29 ? 36 : 29, version).data, "other.zub");
    ArchiveReader other(password);
    ASSERT_TRUE(other.Open(name.c_str()));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(frontEnd.errorLines.back(),
              "CRC failed in the encrypted file " + name + " (wrong password ?)");
    EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  }
}

// Each block is read with a key from its own salt; a damaged salt fails that
// block and ends the reading.
TEST_F(AesHeaders, SaltPerBlockAndADamagedSalt) {
  Built b = Build(36, 36, true);
  char password[kPasswordCapacity] = {};
  StrCopy(password, kPassword);
  WipeKeyCache();
  const uint32_t before = KeyDerivationCount();
  {
    ArchiveReader r(password);
    ASSERT_TRUE(r.Open(Put(b.data, "intact.zub").c_str()));
    EXPECT_EQ(Types(r).size(), 4u);
  }
  EXPECT_EQ(KeyDerivationCount() - before, 4u);
  EXPECT_EQ(RecordedExitCode(), kExitSuccess) << frontEnd.Transcript();

  b.data[b.starts[2] + 3] ^= 0x40;  // the salt of b.txt's header
  const std::string name = Put(b.data);
  ArchiveReader r(password);
  ASSERT_TRUE(r.Open(name.c_str()));
  EXPECT_EQ(Types(r), (std::vector<uint8_t>{BlockType::Service, BlockType::File}));
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(frontEnd.errorLines, (std::vector<std::string>{"CRC failed in the encrypted file " +
                                                           name + " (wrong password ?)"}));
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
  EXPECT_TRUE(r.brokenHeader());
}

// A header cut short is never decrypted past what was read: only the whole
// units that arrived are, and the block is not taken.
TEST_F(AesHeaders, TruncatedHeaderIsNotDecryptedOrParsed) {
  const Built b = Build(36, 36);
  const size_t start = b.starts[2];
  for (size_t keep : {size_t(3), size_t(8 + 5), size_t(8 + 20)}) {
    SCOPED_TRACE(keep);
    ResetExitCode();
    Bytes cut(b.data.begin(), b.data.begin() + long(start + keep));
    char password[kPasswordCapacity] = {};
    StrCopy(password, kPassword);
    RecordingAes recording;
    ArchiveReader r(password);
    r.SetHeaderDecryptor(&recording);
    ASSERT_TRUE(r.Open(Put(cut).c_str()));
    r.Seek(int64_t(start), SeekOrigin::Begin);
    recording.sizes.clear();
    EXPECT_EQ(r.ReadBlock(), 0u);
    // Only whole units that arrived were decrypted: the 16 bytes of the head
    // when 20 bytes of the header are there, nothing otherwise.
    EXPECT_EQ(recording.sizes,
              keep == 8 + 20 ? std::vector<uint32_t>{16} : std::vector<uint32_t>{});
    EXPECT_NE(r.currentBlockType(), BlockType::End);
  }
}

// Every encrypted block may need a derivation of its own; the front end gets
// a stop check before each, and a stop ends the reading there.
TEST_F(AesHeaders, StopCheckBeforeEachDerivation) {
  const Built b = Build(36, 36);
  char password[kPasswordCapacity] = {};
  StrCopy(password, kPassword);
  RecordingAes recording;
  ArchiveReader r(password);
  r.SetHeaderDecryptor(&recording);
  ASSERT_TRUE(r.Open(Put(b.data).c_str()));
  int checks = frontEnd.stopChecks;
  r.Seek(int64_t(b.starts[0]), SeekOrigin::Begin);
  ASSERT_NE(r.ReadBlock(), 0u);
  r.SeekToNextBlock();
  EXPECT_EQ(frontEnd.stopChecks, checks + 1);
  const uint32_t derived = KeyDerivationCount();
  const int keys = recording.keys;
  frontEnd.onCheckForStop = [&] { frontEnd.running = false; };
  EXPECT_EQ(r.ReadBlock(), 0u);
  EXPECT_EQ(recording.keys, keys);  // no key was derived for the stopped block
  EXPECT_EQ(KeyDerivationCount(), derived);
}

}  // namespace
}  // namespace zub::test
