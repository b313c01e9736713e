// The seam through which the block reader decrypts the headers of an archive
// with encrypted headers. The reader derives a fresh key for every encrypted
// block from the password and that block's 8-byte salt, then decrypts the
// header in whole 16-byte units, continuing the chain within the block.
//
// Every reader holds an AES decryptor of its own; tests may put another in
// its place, and a reader set to none treats every encrypted header as one
// that does not decrypt (as with a wrong password).
#pragma once

#include <cstdint>

#include "crypt/aes.h"

namespace zub {

class HeaderDecryptor {
 public:
  // Installs the key and initial vector for one block. `password` is the
  // zero-terminated ANSI password; `salt` holds 8 bytes; `preserveInput` is set
  // when the archive's cipher version is 36 or more.
  virtual void SetBlockKey(const char* password, const uint8_t* salt, bool preserveInput) = 0;
  // Decrypts `size` bytes (a multiple of 16) in place, continuing the chain.
  virtual void Decrypt(uint8_t* data, uint32_t size) = 0;

 protected:
  ~HeaderDecryptor() = default;
};

// The header cipher: keys from the key derivation (and its cache), AES-128 CBC.
class AesHeaderDecryptor final : public HeaderDecryptor {
 public:
  void SetBlockKey(const char* password, const uint8_t* salt, bool preserveInput) override;
  void Decrypt(uint8_t* data, uint32_t size) override;

 private:
  AesDecryptor aes_;
};

}  // namespace zub
