// SHA-1 with its in-place option, the key derivation with its cache, and
// AES-128 CBC decryption on both paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/key_deriver.h"
#include "crypt/sha1.h"
#include "key_vectors.inc"

namespace zub {
namespace {

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2)
    out.push_back(uint8_t(std::stoi(std::string(text + i, 2), nullptr, 16)));
  return out;
}

std::string DigestHex(const uint32_t d[kSha1Words]) {
  char text[41];
  for (int i = 0; i < kSha1Words; i++) std::snprintf(text + 8 * i, 9, "%08x", d[i]);
  return text;
}

// FIPS 180 examples, fed in pieces of every awkward size, in both modes and
// on both transform paths: the digest never depends on either.
TEST(Sha1, PublishedDigestsInBothModes) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (bool hardware : {false, true}) {
    if (hardware && !Sha1HardwareAvailable()) continue;
    AllowSha1Hardware(hardware);
    for (const Case& c : cases) {
      for (bool preserve : {true, false}) {
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000)}) {
          std::vector<uint8_t> data(c.message.begin(), c.message.end());
          Sha1Hasher h;
          for (size_t at = 0; at < data.size(); at += piece)
            h.Update(data.data() + at, std::min(piece, data.size() - at), preserve);
          uint32_t d[kSha1Words];
          h.Final(d, preserve);
          EXPECT_EQ(DigestHex(d), c.digest)
              << c.message.size() << " bytes, piece " << piece << ", instructions " << hardware;
        }
      }
    }
  }
  AllowSha1Hardware(true);
}

// With the option off, whole blocks hashed where they lie are left holding
// the end of their message schedule; with it on the input is untouched.
TEST(Sha1, InPlaceEffectOnlyWithoutPreserve) {
  for (const InPlaceVector& v : kInPlaceVectors) {
    std::vector<uint8_t> original(200);
    for (int i = 0; i < 200; i++) original[i] = uint8_t(i * 7 + 3);
    uint32_t digests[2][kSha1Words];
    for (bool preserve : {false, true}) {
      std::vector<uint8_t> lead(v.lead, 0), data = original;
      Sha1Hasher h;
      h.Update(lead.data(), lead.size(), preserve);
      h.Update(data.data(), data.size(), preserve);
      h.Final(digests[preserve], preserve);
      if (preserve)
        EXPECT_EQ(data, original) << "lead " << v.lead;
      else
        EXPECT_EQ(0, std::memcmp(data.data(), v.after, 200)) << "lead " << v.lead;
    }
    EXPECT_EQ(DigestHex(digests[0]), DigestHex(digests[1]));
  }
}

TEST(KeyDeriver, MatchesIndependentModel) {
  for (const KeyVector& v : kKeyVectors) {
    DerivedKey k;
    ComputeKey(v.password, v.hasSalt ? v.salt : nullptr, v.preserveInput, k);
    EXPECT_EQ(0, std::memcmp(k.key, v.key, 16)) << v.password << " preserve " << v.preserveInput;
    EXPECT_EQ(0, std::memcmp(k.iv, v.iv, 16)) << v.password << " preserve " << v.preserveInput;
  }
}

// Decrypting one block of zeros tells which key and IV a decryptor holds.
std::vector<uint8_t> Probe(AesDecryptor& d) {
  std::vector<uint8_t> block(16, 0);
  d.DecryptBlocks(block.data(), 16);
  return block;
}

std::vector<uint8_t> ProbeWith(const DerivedKey& k) {
  AesDecryptor d;
  d.SetKey(k.key, k.iv);
  return Probe(d);
}

TEST(KeyDeriver, CacheHoldsFourEntriesAndSkipsLeaveTheKey) {
  WipeKeyCache();
  const uint8_t salts[5][8] = {{1}, {2}, {3}, {4}, {5}};
  uint32_t start = KeyDerivationCount();
  AesDecryptor d;
  for (const auto& salt : salts) DeriveKey(d, "secret", salt, true, false);
  EXPECT_EQ(KeyDerivationCount() - start, 5u);
  // Entries 1..4 hold salts 2..5; salt 1 was replaced by salt 5.
  DeriveKey(d, "secret", salts[4], true, false);
  DeriveKey(d, "secret", salts[1], true, false);
  EXPECT_EQ(KeyDerivationCount() - start, 5u);
  DeriveKey(d, "secret", salts[0], true, false);
  EXPECT_EQ(KeyDerivationCount() - start, 6u);
  // The other option, and no salt, are entries of their own.
  DeriveKey(d, "secret", salts[0], false, false);
  DeriveKey(d, "secret", nullptr, false, false);
  EXPECT_EQ(KeyDerivationCount() - start, 8u);

  DerivedKey expected;
  ComputeKey("secret", salts[0], true, expected);
  DeriveKey(d, "secret", salts[0], true, false);
  AesDecryptor keyed;
  DeriveKey(keyed, "secret", salts[0], true, false);
  EXPECT_EQ(Probe(keyed), ProbeWith(expected));

  // An empty password or a skip leaves the key and chain as they were.
  AesDecryptor a, b;
  DeriveKey(a, "secret", salts[0], true, false);
  DeriveKey(b, "secret", salts[0], true, false);
  DeriveKey(a, "", salts[1], true, false);
  DeriveKey(a, "other", salts[1], true, true);
  EXPECT_EQ(Probe(a), Probe(b));
  WipeKeyCache();
}

struct AesCase {
  const char* key;
  const char* iv;
  const char* cipher;
  const char* plain;
};

const AesCase kAesCases[] = {
    // FIPS-197 appendix C.1 (a single block; a zero IV leaves it as it is).
    {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "69c4e0d86a7b0430d8cdb78070b4c55a", "00112233445566778899aabbccddeeff"},
    // FIPS-197 appendix B, then the same cipher block again: in CBC it
    // decrypts to the plain block xor the first cipher block.
    {"2b7e151628aed2a6abf7158809cf4f3c", "00000000000000000000000000000000",
     "3925841d02dc09fbdc118597196a0b32"
     "3925841d02dc09fbdc118597196a0b32",
     "3243f6a8885a308d313198a2e0370734"
     "0b6672b58a863976ed201d35f95d0c06"},
};

class AesPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
    AllowAesHardware(GetParam());
  }
  void TearDown() override { AllowAesHardware(true); }
};

TEST_P(AesPaths, KnownAnswersInOneCallAndInPieces) {
  EXPECT_EQ(AesHardwareInUse(), GetParam());
  for (const AesCase& c : kAesCases) {
    std::vector<uint8_t> key = Hex(c.key), iv = Hex(c.iv), plain = Hex(c.plain);
    std::vector<uint8_t> whole = Hex(c.cipher), pieces = whole;
    AesDecryptor d;
    d.SetKey(key.data(), iv.data());
    EXPECT_EQ(d.DecryptBlocks(whole.data(), int32_t(whole.size())), int32_t(whole.size()));
    EXPECT_EQ(whole, plain);
    // A second SetKey restarts the chain; pieces carry it.
    d.SetKey(key.data(), iv.data());
    for (size_t at = 0; at < pieces.size(); at += 16) d.DecryptBlocks(pieces.data() + at, 16);
    EXPECT_EQ(pieces, plain);
  }
}

TEST_P(AesPaths, WholeBlocksOnly) {
  std::vector<uint8_t> key = Hex(kAesCases[0].key), iv = Hex(kAesCases[0].iv);
  AesDecryptor d;
  d.SetKey(key.data(), iv.data());
  std::vector<uint8_t> buffer(17, 0xA5);
  EXPECT_EQ(d.DecryptBlocks(buffer.data(), 15), 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(17, 0xA5));
  EXPECT_EQ(d.DecryptBlocks(nullptr, 32), 0);
  EXPECT_EQ(d.DecryptBlocks(buffer.data(), -16), 0);
  EXPECT_EQ(d.DecryptBlocks(buffer.data(), 17), 16);
  EXPECT_EQ(buffer[16], 0xA5);
  EXPECT_NE(buffer[0], 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Crypt, AesPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Instructions" : "Tables"; });

// Both paths agree on a long stream cut in uneven pieces, including runs of
// fewer than four blocks that the instruction path handles one by one.
TEST(Aes, InstructionsAndTablesAgree) {
  if (!AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
  std::vector<uint8_t> data(16 * 1000);
  uint32_t x = 12345;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  std::vector<uint8_t> out[2];
  for (bool hardware : {false, true}) {
    AllowAesHardware(hardware);
    DerivedKey k;
    for (int i = 0; i < 16; i++) k.key[i] = uint8_t(i * 11), k.iv[i] = uint8_t(200 - i);
    AesDecryptor d;
    d.SetKey(k.key, k.iv);
    out[hardware] = data;
    size_t at = 0;
    for (size_t piece : {16, 48, 64, 80, 1024, 16}) {
      d.DecryptBlocks(out[hardware].data() + at, int32_t(piece));
      at += piece;
    }
    d.DecryptBlocks(out[hardware].data() + at, int32_t(data.size() - at));
  }
  AllowAesHardware(true);
  EXPECT_EQ(out[0], out[1]);
}

}  // namespace
}  // namespace zub
