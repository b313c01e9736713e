/*
 * Derives AES keys from passwords through an iterated SHA-1 and keeps recent results in a small
 * process-wide ring, keyed by password, salt and hasher option. DeriveKey and LookUpKey both go
 * through the cache, which calls ComputeKey only on a miss. WipeKeyCache zeroes every entry, used
 * flags included, so later lookups derive again.
 */
#include "crypt/key_deriver.h"

#include "common/charset.h"
#include "crypt/sha1.h"

namespace zub {
namespace {

struct KeyCacheEntry {
  DerivedKey result;
  char password[kPasswordCapacity];
  bool used;
  bool hasSalt;
  uint8_t salt[kKeySaltSize];
  bool preserveInput;
};

KeyCacheEntry cache[kKeyCacheEntries];
int nextSlot = 0;
uint32_t derivations = 0;

bool SameBytes(const void* a, const void* b, size_t n) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return false;
  return true;
}

const KeyCacheEntry* FindCached(const char* password, const uint8_t* salt, bool preserveInput) {
  for (const KeyCacheEntry& e : cache) {
    // An entry matches only when salt presence, salt bytes and the option agree as well as the
    // password, since each of them changes the derived key.
    if (!e.used || e.hasSalt != (salt != nullptr) || e.preserveInput != preserveInput) continue;
    if (salt != nullptr && !SameBytes(e.salt, salt, kKeySaltSize)) continue;
    if (CompareExact(e.password, password) != 0) continue;
    return &e;
  }
  return nullptr;
}

void Cached(const char* password, const uint8_t* salt, bool preserveInput, DerivedKey& out) {
  if (const KeyCacheEntry* hit = FindCached(password, salt, preserveInput)) {
    out = hit->result;
    return;
  }
  ComputeKey(password, salt, preserveInput, out);
  KeyCacheEntry& e = cache[nextSlot];
  // Slots are filled round-robin, so the fifth new derivation replaces the oldest entry.
  nextSlot = (nextSlot + 1) % kKeyCacheEntries;
  e.result = out;
  BoundedCopy(e.password, password, kPasswordCapacity - 1);
  // The forced terminator keeps the stored password a valid string for later compares.
  e.password[kPasswordCapacity - 1] = 0;
  e.used = true;
  e.hasSalt = salt != nullptr;
  if (salt != nullptr) CopyBytes(e.salt, salt, kKeySaltSize);
  e.preserveInput = preserveInput;
}

}  // namespace

void ComputeKey(const char* password, const uint8_t* salt, bool preserveInput, DerivedKey& out) {
  derivations++;
  // The password's UTF-16 form, at most 127 units, as little-endian bytes.
  char16_t wide[kPasswordCapacity];
  FillBytes(wide, 0, sizeof wide);
  AnsiToWide(password, wide, kPasswordCapacity);
  wide[kPasswordCapacity - 1] = 0;
  int units = 0;
  while (wide[units] != 0) units++;
  uint8_t input[2 * kPasswordCapacity + kKeySaltSize];
  WideToLeBytes(wide, input, units);
  // Each unit is two bytes, then the 8 salt bytes follow: a 5-unit password with a salt hashes 18
  // bytes plus a 3-byte counter in each round.
  size_t length = size_t(2 * units);
  if (salt != nullptr) {
    CopyBytes(input + length, salt, kKeySaltSize);
    length += kKeySaltSize;
  }

  Sha1Hasher hasher;
  uint32_t digest[kSha1Words];
  for (uint32_t i = 0; i < kKeyRounds; i++) {
    // With the option off, input may have been altered by earlier rounds;
    // that altered form is what the next round hashes.
    hasher.Update(input, length, preserveInput);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    hasher.Update(counter, 3, preserveInput);
    // Every 16,384 rounds a copy of the hasher is finished while the running hash continues.
    // Rounds 0, 16,384, and so on up to 245,760 give iv[0] to iv[15], each from the low byte of
    // digest word 4.
    if (i % (kKeyRounds / 16) == 0) {
      Sha1Hasher copy = hasher;
      copy.Final(digest, preserveInput);
      out.iv[i / (kKeyRounds / 16)] = uint8_t(digest[4]);
    }
  }
  hasher.Final(digest, preserveInput);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) out.key[4 * k + j] = uint8_t(digest[k] >> (8 * j));
  WipeSecret(digest, sizeof digest);
  WipeSecret(input, sizeof input);
  WipeSecret(wide, sizeof wide);
}

void LookUpKey(const char* password, const uint8_t* salt, bool preserveInput, DerivedKey& out) {
  Cached(password, salt, preserveInput, out);
}

void DeriveKey(AesDecryptor& decryptor, const char* password, const uint8_t* salt,
               bool preserveInput, bool skip) {
  // Returns before any work, so the decryptor keeps its previous key and chain.
  if (password == nullptr || password[0] == 0 || skip) return;
  DerivedKey derived;
  Cached(password, salt, preserveInput, derived);
  decryptor.SetKey(derived.key, derived.iv);
  // The derived key and IV are wiped from the stack once the decryptor holds them.
  WipeSecret(&derived, sizeof derived);
}

uint32_t KeyDerivationCount() {
  return derivations;
}

void WipeKeyCache() {
  WipeSecret(cache, sizeof cache);
  nextSlot = 0;
}

}  // namespace zub
