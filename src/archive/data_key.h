// The data key of an encrypted entry: the unpack stream's decryptor keyed
// from the password and the entry's salt. Entries of unpack version 36 and
// above derive with the hasher's input-preserving option; entries below 29
// get no key (their older encryption is not supported): the decryptor keeps
// what it held and the data fails its CRC check.
#pragma once

#include <cstdint>

#include "archive/file_entry.h"
#include "crypt/aes.h"
#include "unpack/unpack_stream.h"

namespace zub {

class AesBlockDecryptor final : public BlockDecryptor {
 public:
  int32_t DecryptBlocks(uint8_t* data, int32_t length) override {
    return aes_.DecryptBlocks(data, length);
  }
  AesDecryptor& aes() { return aes_; }

 private:
  AesDecryptor aes_;
};

// Sets up the stream for entry: decryption with `decryptor` (kept by the
// caller for as long as the stream reads the entry) when the entry is
// encrypted and a password is given, plain data otherwise.
void SetEntryDataKey(UnpackStream& stream, AesBlockDecryptor& decryptor, const FileEntry& entry,
                     const char* password);

}  // namespace zub
