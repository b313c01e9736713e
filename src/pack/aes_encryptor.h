// The packer's side of the archive cipher: AES-128 encryption in cipher block
// chaining mode with the module's tables and key schedule, and the pieces the
// writer needs: a header encryptor and a sealer for entry data. Keys come
// from the module's own key derivation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "crypt/aes.h"
#include "pack/archive_writer.h"

namespace zub {

class AesEncryptor {
 public:
  ~AesEncryptor();
  void SetKey(const uint8_t key[16], const uint8_t iv[16]);
  // Encrypts size bytes (a multiple of 16) in place, carrying the chain.
  void EncryptBlocks(uint8_t* data, size_t size);

 private:
  uint32_t roundKeys_[kAesKeyWords] = {};
  uint8_t chain_[kAesBlock] = {};
};

// The encryption version the packer writes unless asked for the older one:
// it selects the hasher's input-preserving option.
inline constexpr uint8_t kNewerCryptVersion = 36;
inline constexpr uint8_t kOlderCryptVersion = 29;

// A header encryptor for ArchiveWriter::EncryptHeaders: the key of each
// header comes from password and that header's salt.
HeaderEncryptor PasswordHeaderEncryptor(std::string password, uint8_t cryptVersion);

// Encrypts entry data as it is written: pieces of any size go in, whole
// blocks go out through `sink`; Finish pads the last block with zeros.
class DataSealer {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  // No salt (null) derives the key from the password alone.
  DataSealer(const std::string& password, const Salt* salt, uint8_t cryptVersion, Sink sink);
  ~DataSealer();
  void Write(const uint8_t* data, size_t size);
  // Returns the number of bytes written in all (a multiple of 16).
  uint64_t Finish();

 private:
  AesEncryptor aes_;
  Sink sink_;
  uint8_t carry_[kAesBlock] = {};
  size_t carried_ = 0;
  uint64_t written_ = 0;
  Bytes buffer_;
};

// All of data sealed at once (fixtures, the comment).
Bytes SealData(const std::string& password, const Salt* salt, uint8_t cryptVersion,
               std::span<const uint8_t> data);

// Entry data size once sealed: rounded up to whole blocks.
inline uint64_t SealedSize(uint64_t size) {
  return (size + 15) / 16 * 16;
}

// A fresh random salt.
Salt RandomSalt();

}  // namespace zub
