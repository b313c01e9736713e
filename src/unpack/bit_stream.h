// The bit stream of the compressed formats: fields most significant bit
// first, bytes in increasing address order. BitReader is the input shared by
// every decoder; BitWriter is its mirror, used by the packer (the module
// never writes a bit stream, so its linker drops the writer).
//
// The reader does no bounds checks of its own; the owner of the buffer knows
// how many bytes are valid and keeps `bytePos` inside them (the LZ decoder
// refills 30 bytes before the end). The buffer carries a little zeroed slack
// after its nominal size so that a peek from the last valid bytes never
// leaves the allocation.
#pragma once

#include <cstddef>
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

// Bit output in the reader's order. Fields collect in a 64-bit register and
// leave it in whole 32-bit words; Flush and AlignToByte hand on the whole
// bytes still held. Growing the byte store past the memory available is the
// fatal out-of-memory stop.
class BitWriter {
 public:
  BitWriter() = default;
  BitWriter(const BitWriter& other);
  BitWriter& operator=(const BitWriter& other);
  ~BitWriter();

  // Appends the low count bits of value (count 0..32, value no wider),
  // highest first.
  void PutBits(uint32_t value, int count);
  // Pads the current byte with zero bits and hands on every whole byte.
  void AlignToByte();
  // Hands on the whole bytes held in the register (fewer than 8 bits stay).
  void Flush();
  // Bits written so far, the register included.
  size_t BitCount() const { return count_ * 8 + static_cast<size_t>(held_); }

  // The bytes handed on so far.
  const uint8_t* Bytes() const { return bytes_; }
  size_t ByteCount() const { return count_; }
  // Forgets the bytes handed on; the bits still held stay.
  void DropBytes() { count_ = 0; }
  // Forgets everything written.
  void Clear() {
    count_ = 0;
    acc_ = 0;
    held_ = 0;
  }

 private:
  uint8_t* Append(size_t n);

  uint8_t* bytes_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  uint64_t acc_ = 0;  // the low held_ bits are written, not yet handed on
  int held_ = 0;      // 0..31 between calls
};

}  // namespace zub
