/*
 * SHA-1 with an option that decides whether the caller's block memory may be altered. With it off,
 * the software transform writes its final message-schedule words back into each block it hashed.
 * Update buffers partial blocks in pending_ and transforms whole blocks straight from the caller's
 * data. Final pads, outputs the state and then wipes it, and the instruction path runs only where
 * leaving the block unaltered is allowed.
 */
#include "crypt/sha1.h"

#include "common/byte_order.h"
#include "common/charset.h"

namespace zub {
namespace {

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool hardwareAllowed = true;
// Set on the first Sha1HardwareInUse call; hardwareAllowed can still switch the path afterwards.
int hardwareState = -1;  // -1 not asked yet, else 0 or 1

}  // namespace

bool Sha1HardwareInUse() {
  if (hardwareState < 0) hardwareState = Sha1HardwareAvailable() ? 1 : 0;
  return hardwareAllowed && hardwareState == 1;
}

void AllowSha1Hardware(bool allow) {
  hardwareAllowed = allow;
}

void WipeSecret(void* p, size_t n) {
  // The volatile stores keep the compiler from dropping the zeroing of memory that is not read
  // again.
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n-- != 0) *v++ = 0;
}

void Sha1Hasher::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  state_[4] = 0xC3D2E1F0;
  countLow_ = 0;
  countHigh_ = 0;
}

// The eighty rounds over the sixteen-word ring W. The ring is kept in
// registers and local memory; only when the block lies in the caller's memory
// and the option is off are its last sixteen words written back.
void Sha1Hasher::Transform(uint8_t* block, bool preserveInput) {
  // The pending block is refilled before its next use: leaving it unaltered
  // is as good as altering it.
  if ((preserveInput || block == pending_) && Sha1HardwareInUse()) {
    Sha1HardwareTransform(state_, block);
    return;
  }
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBE32(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];

#define ZUB_SHA1_W(t) \
  (w[(t)&15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define ZUB_SHA1_ROUND(f, k, wt)                      \
  do {                                                \
    uint32_t tmp = Rotl(a, 5) + (f) + e + (k) + (wt); \
    e = d;                                            \
    d = c;                                            \
    c = Rotl(b, 30);                                  \
    b = a;                                            \
    a = tmp;                                          \
  } while (0)

  for (int t = 0; t < 16; t++) ZUB_SHA1_ROUND((b & c) | (~b & d), 0x5A827999u, w[t]);
  for (int t = 16; t < 20; t++) ZUB_SHA1_ROUND((b & c) | (~b & d), 0x5A827999u, ZUB_SHA1_W(t));
  for (int t = 20; t < 40; t++) ZUB_SHA1_ROUND(b ^ c ^ d, 0x6ED9EBA1u, ZUB_SHA1_W(t));
  for (int t = 40; t < 60; t++)
    ZUB_SHA1_ROUND((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, ZUB_SHA1_W(t));
  for (int t = 60; t < 80; t++) ZUB_SHA1_ROUND(b ^ c ^ d, 0xCA62C1D6u, ZUB_SHA1_W(t));
#undef ZUB_SHA1_ROUND
#undef ZUB_SHA1_W

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  if (!preserveInput) {
    // The transform worked in the block itself: W[64 + k] is in ring slot k.
    for (int k = 0; k < 16; k++) StoreLE32(block + 4 * k, w[k]);
  }
  WipeSecret(w, sizeof w);
}

void Sha1Hasher::Update(uint8_t* data, size_t length, bool preserveInput) {
  if (length == 0) return;
  // f is the number of bytes already waiting in pending_, taken from the bit count; a carry out of
  // countLow_ moves into countHigh_.
  size_t f = (countLow_ >> 3) & 63;
  uint32_t low = countLow_ + uint32_t(length << 3);
  if (low < countLow_) countHigh_++;
  countLow_ = low;
  countHigh_ += uint32_t(uint64_t(length) >> 29);
  size_t i = 0;
  if (f + length >= 64) {
    i = 64 - f;
    CopyBytes(pending_ + f, data, i);
    Transform(pending_, preserveInput);
    // Whole blocks are hashed in the caller's buffer, which is why data is not const. Example: f =
    // 60 and length 10 take 4 bytes to finish pending_ and leave 6 for the next block.
    for (; i + 63 < length; i += 64) Transform(data + i, preserveInput);
    f = 0;
  }
  CopyBytes(pending_ + f, data + i, length - i);
}

void Sha1Hasher::UpdateConst(const uint8_t* data, size_t length) {
  while (length > 0) {
    uint8_t piece[64];
    size_t n = length < sizeof piece ? length : sizeof piece;
    CopyBytes(piece, data, n);
    // The 64-byte local copy lets const data go through Update, whose transform may alter the
    // memory it is given.
    Update(piece, n, true);
    data += n;
    length -= n;
  }
}

void Sha1Hasher::Final(uint32_t out[kSha1Words], bool preserveInput) {
  uint8_t length[8];
  // The bit length is captured before the padding changes the counters.
  StoreBE32(length, countHigh_);
  StoreBE32(length + 4, countLow_);
  uint8_t one = 0x80;
  Update(&one, 1, preserveInput);
  // The mask 0x1F8 keeps the byte count mod 64, in bits. Padding stops at 56 bytes (0x1C0 bits),
  // leaving room for the 8 length bytes; a 3-byte message, for example, gets 0x80 and 52 zeros.
  while ((countLow_ & 0x1F8) != 0x1C0) {
    uint8_t zero = 0;
    Update(&zero, 1, preserveInput);
  }
  Update(length, 8, preserveInput);
  for (int i = 0; i < kSha1Words; i++) out[i] = state_[i];
  // State and counters are zeroed here, so the hasher holds no usable state afterwards.
  WipeSecret(state_, sizeof state_);
  WipeSecret(pending_, sizeof pending_);
  WipeSecret(length, sizeof length);
  countLow_ = 0;
  countHigh_ = 0;
}

}  // namespace zub
