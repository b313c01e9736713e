// The bytes of the block header being read, with the field decoders and the
// header CRC. Decoders never read past the bytes loaded: a field that would
// lie beyond them yields zeros and marks the buffer as overrun, which the
// reader treats as a corrupt header.
#pragma once

#include <cstdint>

#include "common/growable.h"

namespace zub {

class DiskFile;
class HeaderDecryptor;

class HeaderBuffer {
 public:
  explicit HeaderBuffer(DiskFile& file) : file_(file) {}

  // Empties the buffer (keeping its storage) and drops the decryptor.
  void Reset();
  void SetDecryptor(HeaderDecryptor* decryptor) { decryptor_ = decryptor; }
  bool encrypted() const { return decryptor_ != nullptr; }

  // Reads n more header bytes from the file after those already loaded.
  void Read(uint32_t n);

  uint8_t Get8();
  uint16_t Get16();
  uint32_t Get32();
  // Copies n bytes to out (zeros when they are not all loaded).
  void GetBytes(void* out, uint32_t n);
  // Moves the cursor over n bytes.
  void Skip(uint32_t n);

  // The block CRC: low 16 bits of the complemented CRC-32 of the bytes from
  // offset 2, up to the cursor when fieldsOnly, else up to the bytes loaded.
  uint16_t Crc(bool fieldsOnly) const;

  const uint8_t* data() const { return bytes_.data(); }
  uint32_t loaded() const { return loaded_; }
  uint32_t cursor() const { return cursor_; }
  uint32_t held() const { return uint32_t(bytes_.count()); }
  uint32_t remaining() const { return loaded_ - cursor_; }
  // A decoder was asked for bytes beyond those loaded.
  bool overrun() const { return overrun_; }

 private:
  // True when n bytes are available at the cursor; marks the overrun otherwise.
  bool Take(uint32_t n);

  DiskFile& file_;
  HeaderDecryptor* decryptor_ = nullptr;
  ByteArray bytes_;
  uint32_t loaded_ = 0;
  uint32_t cursor_ = 0;
  bool overrun_ = false;
};

}  // namespace zub
