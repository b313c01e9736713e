// Encrypted entries extracted by the driver: data keys of both encryption
// versions, with and without salt, the password asked once, and what a wrong
// password leaves behind.
#include "crypt/key_deriver.h"
#include "extract/extract_fixture.h"
#include "pack/aes_encryptor.h"

namespace zub::test {
namespace {

// Long enough (more than 32 UTF-16 bytes with the salt) that the two
// versions derive different keys.
constexpr const char* kPassword = "a password long enough to tell the versions apart";

// A stored entry holding `text`, encrypted with `password`.
EntryShape Sealed(ArchiveWriter& w, const std::string& name, const std::string& text,
                  const std::string& password, uint8_t version, const Salt* salt) {
  EntryShape e = StoredFile(name, text);
  e.flags |= EntryFlags::Encrypted;
  e.unpackVersion = version;
  if (salt != nullptr) e.salt = *salt;
  const Bytes data = SealData(password, salt, version, AsBytes(text));
  w.Entry(e, data);
  return e;
}

class EncryptedExtract : public ExtractTest {
 protected:
  void SetUp() override { WipeKeyCache(); }
  void TearDown() override { WipeKeyCache(); }
};

TEST_F(EncryptedExtract, BothVersionsWithAndWithoutSaltAskOnce) {
  const Salt salt = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    uint8_t version;
    const Salt* salt;
    size_t size;
  } cases[] = {
      {"v29_salted.txt", 29, &salt, 1000}, {"v29_plain_key.txt", 29, nullptr, 15},
      {"v36_salted.txt", 36, &salt, 16},   {"v36_plain_key.txt", 36, nullptr, 17},
      {"v36_empty.txt", 36, &salt, 0},
  };
  ArchiveWriter w = NewArchive();
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.size; i++) text += char('a' + (i * 7 + c.version) % 26);
    texts.push_back(text);
    Sealed(w, c.name, text, kPassword, c.version, c.salt);
  }
  w.End();
  frontEnd.passwords.push_back(kPassword);
  Extract(w.bytes());
  EXPECT_EQ(frontEnd.passwordPrompts, (std::vector<std::string>{"v29_salted.txt"}));
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_EQ(RecordedExitCode(), kExitSuccess);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(Read(cases[i].name), texts[i]);
}

// A version 29 entry keyed as version 36 (the hasher option set) does not
// decrypt: the option is taken from the entry, not chosen freely.
TEST_F(EncryptedExtract, WrongPasswordOrVersionFailsTheCrcAndLeavesNoFile) {
  const Salt salt = {9, 9, 9, 9, 1, 2, 3, 4};
  const std::string text(5000, 'q');
  for (const auto& [password, sealedAs] :
       {std::pair<std::string, uint8_t>{"not the password", 36}, {kPassword, 36}}) {
    SCOPED_TRACE(password);
    ResetExitCode();
    frontEnd.errorLines.clear();
    ClearOut();
    ArchiveWriter w = NewArchive();
    // Sealed with version 36 but claiming 29 in the second round.
    EntryShape e = StoredFile("secret.txt", text);
    e.flags |= EntryFlags::Encrypted;
    e.unpackVersion = password == kPassword ? 29 : 36;
    e.salt = salt;
    w.Entry(e, SealData(kPassword, &salt, sealedAs, AsBytes(text)));
    w.File("after.txt", "x");
    w.End();
    frontEnd.passwords.push_back(password);
    Extract(w.bytes());
    EXPECT_EQ(frontEnd.errorLines,
              (std::vector<std::string>{
                  "CRC failed in the encrypted file secret.txt (wrong password ?)"}));
    EXPECT_EQ(RecordedExitCode(), kExitDamaged);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"after.txt"}));
  }
}

// Encrypted headers: one derivation serves every header sealed with the
// same salt; a password from the header prompt serves the data too.
TEST_F(EncryptedExtract, EncryptedHeadersAndDataShareThePrompt) {
  ArchiveWriter w = NewArchive({.flags = MainFlags::EncryptedHeaders, .cipherVersion = 36});
  w.EncryptHeaders(PasswordHeaderEncryptor(kPassword, 36));
  w.SetHeaderSalt({7, 7, 7, 7, 7, 7, 7, 7});
  const Salt salt = {1, 1, 2, 2, 3, 3, 4, 4};
  for (int i = 0; i < 20; i++)
    Sealed(w, "f" + std::to_string(i) + ".txt", std::string(100 + i, char('a' + i)), kPassword, 36,
           &salt);
  w.End();
  frontEnd.passwords.push_back(kPassword);
  WipeKeyCache();  // the writer's keys: the reader derives its own
  const uint32_t before = KeyDerivationCount();
  Extract(w.bytes());
  EXPECT_EQ(KeyDerivationCount() - before, 2u);  // one for the headers, one for the data
  EXPECT_EQ(frontEnd.passwordPrompts.size(), 1u);
  EXPECT_TRUE(frontEnd.errorLines.empty()) << frontEnd.Transcript();
  EXPECT_EQ(Tree().size(), 20u);
  EXPECT_EQ(Read("f19.txt"), std::string(119, 't'));
}

// A header that does not decrypt closes the archive. Even when the entry
// before it goes on in the next volume, that ends the run: nothing is read
// from the closed file and no next volume is looked for.
TEST_F(EncryptedExtract, AHeaderThatDoesNotDecryptEndsTheRunBeforeAVolumeSwitch) {
  ArchiveWriter w = NewArchive({.flags = MainFlags::EncryptedHeaders, .cipherVersion = 36});
  w.EncryptHeaders(PasswordHeaderEncryptor(kPassword, 36));
  w.File("a.txt", "alpha");
  // The middle part of a split file, as met in a volume opened directly.
  EntryShape middle = StoredFile("split.bin", "middle part");
  middle.flags |= EntryFlags::FromPreviousVolume | EntryFlags::ToNextVolume;
  AddFile(w, middle, "middle part");
  const size_t damaged = w.size() + kSaltSize;  // the end block's first cipher unit
  w.End({.flags = EndFlags::MoreVolumes});
  Bytes data = w.bytes();
  data[damaged] ^= 0x01;
  frontEnd.passwords.push_back(kPassword);
  Extract(data);
  EXPECT_EQ(Tree(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(frontEnd.announced, (std::vector<std::string>{"a.txt", "split.bin"}));
  EXPECT_EQ(frontEnd.errorLines,
            std::vector<std::string>{"CRC failed in the encrypted file " + temp.Name("setup.exe") +
                                     " (wrong password ?)"});
  EXPECT_TRUE(frontEnd.volumePrompts.empty());
  EXPECT_EQ(frontEnd.fatalStops, 0);
  EXPECT_EQ(RecordedExitCode(), kExitDamaged);
}

}  // namespace
}  // namespace zub::test
