// AES-128 (FIPS-197) decryption in cipher block chaining mode, in place, in
// whole 16-byte blocks. The chaining value stays in the decryptor between
// calls, so a stream may be decrypted in pieces of any multiple of 16 bytes.
//
// Two paths give the same results: the processor's AES instructions when it
// has them (checked once at run time; that code is compiled for them alone,
// so the module still runs on processors without), and table look-ups on
// 32-bit words otherwise.
#pragma once

#include <cstdint>

namespace zub {

inline constexpr int kAesBlock = 16;
inline constexpr int kAesRounds = 10;
inline constexpr int kAesKeyWords = 4 * (kAesRounds + 1);

// The process-wide tables, computed once from the field arithmetic. Words
// hold a column with its first byte in the most significant position.
struct AesTables {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  uint8_t roundConstants[30];
  uint32_t forward[4][256];  // SubBytes and MixColumns, for each byte position
  uint32_t inverse[4][256];  // InvSubBytes and InvMixColumns
  uint32_t keyMix[4][256];   // InvMixColumns alone, for the round keys
};

// Builds the tables if they are not built yet (their first S-box entry is
// 0x63 once built).
void EnsureAesTables();
const AesTables& GetAesTables();
// The AES-128 key schedule: 44 words, round key r in words 4r..4r+3.
void ExpandAesKey(const uint8_t key[16], uint32_t words[kAesKeyWords]);
// True when the processor's AES instructions are used.
bool AesHardwareInUse();
// Test hook: allows or forbids the AES instructions (they are used only
// where the processor has them).
void AllowAesHardware(bool allow);

class AesDecryptor {
 public:
  AesDecryptor();
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Installs the key and restarts the chain from iv.
  void SetKey(const uint8_t key[16], const uint8_t iv[16]);
  // Decrypts length / 16 whole blocks in place and returns their byte count
  // (0 for a null buffer or a length below 16); the bytes after the last
  // whole block are left as they are.
  int32_t DecryptBlocks(uint8_t* buffer, int32_t length);

 private:
  uint32_t mode_ = 0;  // 1 once keyed for decryption
  alignas(16) uint8_t chain_[kAesBlock];
  // The equivalent inverse cipher's round keys in the order they are used:
  // round key 10, InvMixColumns of round keys 9..1, round key 0. As words
  // for the table path and as bytes for the instructions.
  uint32_t roundKeys_[kAesKeyWords];
  alignas(16) uint8_t roundKeyBytes_[kAesKeyWords * 4];
};

// The instruction path (aes_hardware.cpp): decrypts `blocks` blocks in place
// with the byte-form round keys, carrying `chain`.
bool AesHardwareAvailable();
void AesHardwareDecryptCbc(const uint8_t* roundKeyBytes, uint8_t* chain, uint8_t* data,
                           uint32_t blocks);

}  // namespace zub
