// SHA-1 (FIPS 180) as the key derivation uses it, with one option:
// `preserveInput`. With the option set the hasher never writes to the
// caller's data. With it off, a whole 64-byte block that Update transforms
// directly where it lies in the caller's memory (every block after the one
// that completes the pending bytes) is left holding the last sixteen words
// of its message schedule, W[64..79], each as a little-endian 32-bit value.
// The older encryption version derives its keys with the option off and so
// depends on that effect for long passwords.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub {

inline constexpr int kSha1Words = 5;

class Sha1Hasher {
 public:
  Sha1Hasher() { Init(); }
  void Init();
  // `data` is written to only when preserveInput is off (see above).
  void Update(uint8_t* data, size_t length, bool preserveInput);
  // Hashes read-only data through a local copy, as with preserveInput set.
  void UpdateConst(const uint8_t* data, size_t length);
  // The digest as five words h0..h4; the hasher's state is wiped afterwards.
  void Final(uint32_t out[kSha1Words], bool preserveInput);

 private:
  void Transform(uint8_t* block, bool preserveInput);

  uint32_t state_[kSha1Words];
  uint32_t countLow_;  // bits hashed, low and high words
  uint32_t countHigh_;
  uint8_t pending_[64];
};

// The processor's SHA instructions serve the transform where the block is
// not to be altered (checked once at run time; sha1_hardware.cpp).
bool Sha1HardwareAvailable();
void Sha1HardwareTransform(uint32_t state[kSha1Words], const uint8_t* block);
// Test hook: allows or forbids the instructions.
void AllowSha1Hardware(bool allow);
bool Sha1HardwareInUse();

// Overwrites n bytes in a way the compiler may not drop (for secrets).
void WipeSecret(void* p, size_t n);

}  // namespace zub
