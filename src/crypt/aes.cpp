/*
 * Builds the AES tables from GF(2^8) arithmetic on first use, expands 128-bit keys, and decrypts
 * CBC data in place. It uses either the processor's AES instructions or table look-ups. SetKey
 * turns the schedule into equivalent-inverse-cipher round keys kept as words and as bytes, and
 * DecryptBlocks takes whichever form its path needs, carrying the chaining block between calls.
 * The tables, the hardware answer and the hardware permission are process-wide and shared by every
 * decryptor.
 */
#include "crypt/aes.h"

#include "common/charset.h"
#include "crypt/sha1.h"

namespace zub {
namespace {

AesTables tables;
bool hardwareAllowed = true;
int hardwareState = -1;  // -1 not asked yet, else 0 or 1

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t Ror8(uint32_t x) {
  return (x >> 8) | (x << 24);
}

uint8_t Times2(uint8_t x) {
  // Multiplication by 2 in GF(2^8): a carry out of bit 7 is reduced with 0x1B, so 0x80 becomes
  // 0x1B.
  return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

void BuildTables() {
  // Powers of the generator 3 and their logarithms in GF(2^8) mod 0x11B.
  uint8_t power[256], log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    log[x] = uint8_t(i);
    // x ^ 2x is 3x, so x steps through every nonzero field element once.
    x ^= Times2(x);
  }
  power[255] = power[0];
  auto multiply = [&](uint8_t a, uint8_t b) -> uint8_t {
    if (a == 0 || b == 0) return 0;
    return power[(log[a] + log[b]) % 255];
  };
  // S-box: the multiplicative inverse (0 for 0), then the affine transform.
  uint8_t sbox[256];
  for (int i = 0; i < 256; i++) {
    // The inverse is 3^(255 - log i); for example, i = 1 has log 0 and gives power[0] = 1.
    uint8_t inverse = i == 0 ? 0 : power[(255 - log[i]) % 255];
    uint8_t s = inverse;
    // The inverse XORed with its rotations by 1 to 4 bits, then with 0x63, is the S-box affine
    // map, so S(0) = 0x63.
    for (int r = 1; r < 5; r++) s ^= uint8_t((inverse << r) | (inverse >> (8 - r)));
    sbox[i] = uint8_t(s ^ 0x63);
    tables.inverseSbox[sbox[i]] = uint8_t(i);
  }
  uint8_t rc = 1;
  for (int i = 0; i < 30; i++) {
    tables.roundConstants[i] = rc;
    rc = Times2(rc);
  }
  for (int i = 0; i < 256; i++) {
    uint8_t s = sbox[i];
    uint32_t f =
        uint32_t(multiply(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | multiply(s, 3);
    uint8_t v = tables.inverseSbox[i];
    uint32_t d = uint32_t(multiply(v, 0x0E)) << 24 | uint32_t(multiply(v, 0x09)) << 16 |
                 uint32_t(multiply(v, 0x0D)) << 8 | multiply(v, 0x0B);
    uint8_t b = uint8_t(i);
    // InvMixColumns of a raw byte, with no S-box, used to convert the inner round keys.
    uint32_t k = uint32_t(multiply(b, 0x0E)) << 24 | uint32_t(multiply(b, 0x09)) << 16 |
                 uint32_t(multiply(b, 0x0D)) << 8 | multiply(b, 0x0B);
    for (int t = 0; t < 4; t++) {
      tables.forward[t][i] = f;
      tables.inverse[t][i] = d;
      tables.keyMix[t][i] = k;
      f = Ror8(f);
      d = Ror8(d);
      k = Ror8(k);
    }
  }
  // Written last: the first S-box entry marks the tables as built.
  for (int i = 255; i >= 0; i--) tables.sbox[i] = sbox[i];
}

bool UseHardware() {
  if (hardwareState < 0) hardwareState = AesHardwareAvailable() ? 1 : 0;
  return hardwareAllowed && hardwareState == 1;
}

uint32_t SubWord(uint32_t w) {
  const uint8_t* s = tables.sbox;
  return uint32_t(s[w >> 24]) << 24 | uint32_t(s[(w >> 16) & 255]) << 16 |
         uint32_t(s[(w >> 8) & 255]) << 8 | s[w & 255];
}

uint32_t InvMixColumn(uint32_t w) {
  return tables.keyMix[0][w >> 24] ^ tables.keyMix[1][(w >> 16) & 255] ^
         tables.keyMix[2][(w >> 8) & 255] ^ tables.keyMix[3][w & 255];
}

}  // namespace

void EnsureAesTables() {
  // BuildTables writes sbox[0] last, so 0x63 there means every other table is complete; the static
  // tables start all zero.
  if (tables.sbox[0] != 0x63) BuildTables();
}

const AesTables& GetAesTables() {
  EnsureAesTables();
  return tables;
}

bool AesHardwareInUse() {
  return UseHardware();
}
void AllowAesHardware(bool allow) {
  hardwareAllowed = allow;
}

void ExpandAesKey(const uint8_t key[16], uint32_t w[kAesKeyWords]) {
  EnsureAesTables();
  for (int i = 0; i < 4; i++) w[i] = LoadBE32(key + 4 * i);
  for (int i = 4; i < kAesKeyWords; i++) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0)
      t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t(tables.roundConstants[i / 4 - 1]) << 24);
    w[i] = w[i - 4] ^ t;
  }
}

AesDecryptor::AesDecryptor() {
  EnsureAesTables();
  FillBytes(chain_, 0, sizeof chain_);
  FillBytes(roundKeys_, 0, sizeof roundKeys_);
  FillBytes(roundKeyBytes_, 0, sizeof roundKeyBytes_);
}

AesDecryptor::~AesDecryptor() {
  WipeSecret(chain_, sizeof chain_);
  WipeSecret(roundKeys_, sizeof roundKeys_);
  WipeSecret(roundKeyBytes_, sizeof roundKeyBytes_);
}

void AesDecryptor::SetKey(const uint8_t key[16], const uint8_t iv[16]) {
  mode_ = 1;
  CopyBytes(chain_, iv, kAesBlock);
  uint32_t w[kAesKeyWords];
  ExpandAesKey(key, w);
  for (int r = 0; r <= kAesRounds; r++) {
    for (int c = 0; c < 4; c++) {
      // r = 0 takes round key 10 (words 40..43) and r = 10 takes round key 0. Only the inner keys
      // get InvMixColumns, because the table rounds fold InvMixColumns into the state and the last
      // round has none.
      uint32_t word = w[4 * (kAesRounds - r) + c];
      if (r != 0 && r != kAesRounds) word = InvMixColumn(word);
      roundKeys_[4 * r + c] = word;
      StoreBE32(roundKeyBytes_ + 16 * r + 4 * c, word);
    }
  }
  // The expanded schedule is key material left on the stack, so it is wiped before returning.
  WipeSecret(w, sizeof w);
}

int32_t AesDecryptor::DecryptBlocks(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  // Example: a length of 40 gives 2 blocks, so 32 is returned and the last 8 bytes stay as they
  // are.
  uint32_t blocks = uint32_t(length) / kAesBlock;
  if (blocks == 0) return 0;
  if (UseHardware()) {
    // The instruction path reads chain_ and writes the last ciphertext block back into it, leaving
    // the same chain as the table path.
    AesHardwareDecryptCbc(roundKeyBytes_, chain_, buffer, blocks);
    return int32_t(blocks * kAesBlock);
  }
  const uint32_t(&td)[4][256] = tables.inverse;
  const uint8_t* is = tables.inverseSbox;
  uint32_t c0 = LoadBE32(chain_), c1 = LoadBE32(chain_ + 4), c2 = LoadBE32(chain_ + 8),
           c3 = LoadBE32(chain_ + 12);
  for (uint32_t n = 0; n < blocks; n++) {
    uint8_t* p = buffer + n * kAesBlock;
    const uint32_t* rk = roundKeys_;
    // The ciphertext words are kept because decrypting in place overwrites them, and they chain
    // into the next block.
    uint32_t in0 = LoadBE32(p), in1 = LoadBE32(p + 4), in2 = LoadBE32(p + 8),
             in3 = LoadBE32(p + 12);
    uint32_t s0 = in0 ^ rk[0], s1 = in1 ^ rk[1], s2 = in2 ^ rk[2], s3 = in3 ^ rk[3];
    for (int r = 1; r < kAesRounds; r++) {
      rk += 4;
      // The index pattern s0, s3, s2, s1 is InvShiftRows: row j of output column c comes from
      // column c - j.
      uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 255] ^ td[2][(s2 >> 8) & 255] ^
                    td[3][s1 & 255] ^ rk[0];
      uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 255] ^ td[2][(s3 >> 8) & 255] ^
                    td[3][s2 & 255] ^ rk[1];
      uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 255] ^ td[2][(s0 >> 8) & 255] ^
                    td[3][s3 & 255] ^ rk[2];
      uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 255] ^ td[2][(s1 >> 8) & 255] ^
                    td[3][s0 & 255] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    rk += 4;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
      return (uint32_t(is[a >> 24]) << 24 | uint32_t(is[(b >> 16) & 255]) << 16 |
              uint32_t(is[(c >> 8) & 255]) << 8 | is[d & 255]) ^
             k;
    };
    // The last round does InvSubBytes and InvShiftRows without InvMixColumns, adds round key 0,
    // then XORs the previous ciphertext block (or the IV) for CBC.
    uint32_t p0 = last(s0, s3, s2, s1, rk[0]) ^ c0;
    uint32_t p1 = last(s1, s0, s3, s2, rk[1]) ^ c1;
    uint32_t p2 = last(s2, s1, s0, s3, rk[2]) ^ c2;
    uint32_t p3 = last(s3, s2, s1, s0, rk[3]) ^ c3;
    c0 = in0;
    c1 = in1;
    c2 = in2;
    c3 = in3;
    StoreBE32(p, p0);
    StoreBE32(p + 4, p1);
    StoreBE32(p + 8, p2);
    StoreBE32(p + 12, p3);
  }
  // The last ciphertext block becomes the chain, so the next call continues the same stream.
  StoreBE32(chain_, c0);
  StoreBE32(chain_ + 4, c1);
  StoreBE32(chain_ + 8, c2);
  StoreBE32(chain_ + 12, c3);
  return int32_t(blocks * kAesBlock);
}

}  // namespace zub
