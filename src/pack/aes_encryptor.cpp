/*
 * Encrypts archive data for the packer with AES-128 in cipher block chaining mode, built on the
 * module's tables, key expansion and password key derivation. AesEncryptor holds the round keys
 * and the last ciphertext block, so successive EncryptBlocks calls continue one chain.
 * PasswordHeaderEncryptor derives a fresh key for every header it is handed. DataSealer buffers
 * arbitrary pieces into whole blocks and pads the tail on Finish, and SealData runs one sealer
 * over a whole span.
 */
#include "pack/aes_encryptor.h"

#include <algorithm>
#include <random>

#include "crypt/key_deriver.h"
#include "crypt/sha1.h"

namespace zub {
namespace {

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

AesEncryptor::~AesEncryptor() {
  WipeSecret(roundKeys_, sizeof roundKeys_);
  WipeSecret(chain_, sizeof chain_);
}

// The IV becomes the starting chain block; calling this again restarts the chain.
void AesEncryptor::SetKey(const uint8_t key[16], const uint8_t iv[16]) {
  ExpandAesKey(key, roundKeys_);
  std::copy(iv, iv + kAesBlock, chain_);
}

void AesEncryptor::EncryptBlocks(uint8_t* data, size_t size) {
  const AesTables& t = GetAesTables();
  const uint32_t(&te)[4][256] = t.forward;
  // Only whole blocks are processed; any trailing bytes past the last multiple of 16 are left as
  // they are.
  for (size_t at = 0; at + kAesBlock <= size; at += kAesBlock) {
    uint8_t* p = data + at;
    for (int i = 0; i < kAesBlock; i++) p[i] ^= chain_[i];
    const uint32_t* rk = roundKeys_;
    uint32_t s0 = LoadBE32(p) ^ rk[0], s1 = LoadBE32(p + 4) ^ rk[1], s2 = LoadBE32(p + 8) ^ rk[2],
             s3 = LoadBE32(p + 12) ^ rk[3];
    // Each table round combines substitution, row shift and column mixing in four lookups per
    // word; the final round below uses the S-box alone, with no column mixing.
    for (int r = 1; r < kAesRounds; r++) {
      rk += 4;
      uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 255] ^ te[2][(s2 >> 8) & 255] ^
                    te[3][s3 & 255] ^ rk[0];
      uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 255] ^ te[2][(s3 >> 8) & 255] ^
                    te[3][s0 & 255] ^ rk[1];
      uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 255] ^ te[2][(s0 >> 8) & 255] ^
                    te[3][s1 & 255] ^ rk[2];
      uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 255] ^ te[2][(s1 >> 8) & 255] ^
                    te[3][s2 & 255] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    rk += 4;
    const uint8_t* sb = t.sbox;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
      return (uint32_t(sb[a >> 24]) << 24 | uint32_t(sb[(b >> 16) & 255]) << 16 |
              uint32_t(sb[(c >> 8) & 255]) << 8 | sb[d & 255]) ^
             k;
    };
    StoreBE32(p, last(s0, s1, s2, s3, rk[0]));
    StoreBE32(p + 4, last(s1, s2, s3, s0, rk[1]));
    StoreBE32(p + 8, last(s2, s3, s0, s1, rk[2]));
    StoreBE32(p + 12, last(s3, s0, s1, s2, rk[3]));
    // Keeping this ciphertext block as the next chain value lets split calls produce the same
    // output as one call over all the data.
    std::copy(p, p + kAesBlock, chain_);
  }
}

HeaderEncryptor PasswordHeaderEncryptor(std::string password, uint8_t cryptVersion) {
  return
      [password = std::move(password), cryptVersion](uint8_t* data, size_t size, const Salt& salt) {
        DerivedKey k;
        LookUpKey(password.c_str(), salt.data(), cryptVersion >= 36, k);
        AesEncryptor aes;
        aes.SetKey(k.key, k.iv);
        aes.EncryptBlocks(data, size);
        WipeSecret(&k, sizeof k);
      };
}

DataSealer::DataSealer(const std::string& password, const Salt* salt, uint8_t cryptVersion,
                       Sink sink)
    : sink_(std::move(sink)) {
  DerivedKey k;
  LookUpKey(password.c_str(), salt != nullptr ? salt->data() : nullptr, cryptVersion >= 36, k);
  aes_.SetKey(k.key, k.iv);
  WipeSecret(&k, sizeof k);
}

DataSealer::~DataSealer() {
  WipeSecret(carry_, sizeof carry_);
  if (!buffer_.empty()) WipeSecret(buffer_.data(), buffer_.size());
}

// Prepends the bytes held back last time and holds back the new remainder. For example, 5 carried
// plus 20 new gives 25, so 16 are encrypted and sent and 9 are carried.
void DataSealer::Write(const uint8_t* data, size_t size) {
  buffer_.assign(carry_, carry_ + carried_);
  buffer_.insert(buffer_.end(), data, data + size);
  const size_t whole = buffer_.size() / kAesBlock * kAesBlock;
  carried_ = buffer_.size() - whole;
  std::copy(buffer_.begin() + long(whole), buffer_.end(), carry_);
  if (whole == 0) return;
  aes_.EncryptBlocks(buffer_.data(), whole);
  sink_(buffer_.data(), whole);
  written_ += whole;
}

uint64_t DataSealer::Finish() {
  // A partial tail is zero-padded to one block, so 25 bytes in all yield 32 written.
  if (carried_ != 0) {
    std::fill(carry_ + carried_, carry_ + kAesBlock, uint8_t(0));
    aes_.EncryptBlocks(carry_, kAesBlock);
    sink_(carry_, kAesBlock);
    written_ += kAesBlock;
    carried_ = 0;
  }
  return written_;
}

Bytes SealData(const std::string& password, const Salt* salt, uint8_t cryptVersion,
               std::span<const uint8_t> data) {
  Bytes out;
  DataSealer sealer(password, salt, cryptVersion,
                    [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  sealer.Write(data.data(), data.size());
  sealer.Finish();
  return out;
}

Salt RandomSalt() {
  std::random_device device;
  Salt salt;
  // Each draw fills four salt bytes, lowest byte first; a final short group takes only the bytes
  // that remain.
  for (size_t i = 0; i < salt.size(); i += 4) {
    const uint32_t r = device();
    for (size_t j = 0; j < 4 && i + j < salt.size(); j++) salt[i + j] = uint8_t(r >> (8 * j));
  }
  return salt;
}

}  // namespace zub
