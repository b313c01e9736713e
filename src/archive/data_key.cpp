/*
 * Keys AES decryption in two places: SetBlockKey derives a new key for each encrypted header from
 * the password and that block's salt, and SetEntryDataKey keys an entry's data decryptor and hands
 * it to the unpack stream, or clears the stream's decryptor for plain data.
 */
#include "archive/data_key.h"

#include "archive/block_format.h"
#include "archive/header_decryptor.h"
#include "crypt/key_deriver.h"

namespace zub {

void AesHeaderDecryptor::SetBlockKey(const char* password, const uint8_t* salt,
                                     bool preserveInput) {
  DeriveKey(aes_, password, salt, preserveInput, false);
}

void AesHeaderDecryptor::Decrypt(uint8_t* data, uint32_t size) {
  aes_.DecryptBlocks(data, int32_t(size));
}

void SetEntryDataKey(UnpackStream& stream, AesBlockDecryptor& decryptor, const FileEntry& entry,
                     const char* password) {
  const bool encrypted = (entry.flags & EntryFlags::Encrypted) != 0;
  // An unencrypted entry counts as version 0, so the check below sends it, like a missing or empty
  // password, to plain data.
  const uint32_t version = encrypted ? entry.unpackVersion : 0;
  if (password == nullptr || password[0] == 0 || version == 0) {
    stream.SetDataDecryptor(nullptr, 0);
    return;
  }
  const bool salted = (entry.flags & EntryFlags::Salted) != 0;
  // An unsalted entry derives with no salt.
  DeriveKey(decryptor.aes(), password, salted ? entry.salt : nullptr, version >= 36, version < 29);
  stream.SetDataDecryptor(&decryptor, version);
}

}  // namespace zub
