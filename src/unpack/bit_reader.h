// Bit input shared by every decoder: fields are read most significant bit
// first, bytes in increasing address order.
//
// The reader does no bounds checks of its own; the owner of the buffer knows
// how many bytes are valid and keeps `bytePos` inside them (the LZ decoder
// refills 30 bytes before the end). The buffer carries a little zeroed slack
// after its nominal size so that a peek from the last valid bytes never
// leaves the allocation.
#pragma once

#include <cstdint>

namespace zub {

class BitReader {
 public:
  static constexpr int32_t kBufferSize = 0x8000;
  // Zeroed bytes after kBufferSize: covers the peek window and the largest
  // overrun the decoders allow before they notice the end of their input.
  static constexpr int32_t kBufferSlack = 64;

  // Allocates the buffer (an allocation failure is the fatal out-of-memory stop).
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  void Reset() { bytePos = bitPos = 0; }

  // The next 16 bits without consuming them; the first unread bit is bit 15.
  uint32_t PeekBits() const {
    const uint8_t* b = buffer + bytePos;
    const uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  void SkipBits(int32_t n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // An n-bit field, 1 <= n <= 16.
  uint32_t ReadBits(int32_t n) {
    const uint32_t v = PeekBits() >> (16 - n);
    SkipBits(n);
    return v;
  }
  void AlignToByte() { SkipBits((8 - bitPos) & 7); }

  // The variable-length number of filter definitions and programs.
  uint32_t ReadNumber();

  int32_t bytePos = 0;  // byte holding the next unread bit
  int32_t bitPos = 0;   // bits of that byte already consumed, 0..7
  uint8_t* buffer = nullptr;
};

}  // namespace zub
