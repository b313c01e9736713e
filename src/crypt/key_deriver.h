// Password and salt to AES-128 key and initial vector: an iterated SHA-1 of
// 262,144 rounds over the password's UTF-16 bytes, the salt and a round
// counter. The results of the last four derivations are kept in a
// process-wide cache, so deriving the same key again costs nothing.
#pragma once

#include <cstdint>

#include "common/front_end.h"
#include "crypt/aes.h"

namespace zub {

inline constexpr int kKeySaltSize = 8;
inline constexpr uint32_t kKeyRounds = 0x40000;
inline constexpr int kKeyCacheEntries = 4;

struct DerivedKey {
  uint8_t key[16];
  uint8_t iv[16];
};

// Computes key and IV from the zero-terminated ANSI `password` and the
// 8-byte `salt` (none when null), without the cache. `preserveInput` is the
// hasher option: set for encryption version 36 and above.
void ComputeKey(const char* password, const uint8_t* salt, bool preserveInput, DerivedKey& out);

// Installs the key for password and salt into decryptor, taking it from the
// cache or deriving (and caching) it. Does nothing for an empty password or
// when `skip` is set: the decryptor keeps its key and chain.
void DeriveKey(AesDecryptor& decryptor, const char* password, const uint8_t* salt,
               bool preserveInput, bool skip);

// Like DeriveKey without a decryptor: the key and IV for the writer's side.
void LookUpKey(const char* password, const uint8_t* salt, bool preserveInput, DerivedKey& out);

// Number of derivations computed (not taken from the cache) since start.
uint32_t KeyDerivationCount();
// Wipes every cache entry (passwords, keys); the run calls it at its end.
void WipeKeyCache();

}  // namespace zub
