// Bit output of the packer's LZ back end: fields written most significant
// bit first, in the order the decoders' BitReader reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zub {

class LzBitWriter {
 public:
  // Appends the low count bits of value (count 0..32), highest first.
  void PutBits(uint32_t value, int count);
  void PutByte(uint8_t byte) { PutBits(byte, 8); }
  // Pads the current byte with zero bits.
  void AlignToByte();
  size_t BitCount() const { return bytes_.size() * 8 - (bitsFree_ & 7); }
  // Aligns and hands over everything written so far; the writer is empty afterwards.
  std::vector<uint8_t> TakeBytes();

 private:
  std::vector<uint8_t> bytes_;
  int bitsFree_ = 0;  // unused low bits of the last byte
};

}  // namespace zub
