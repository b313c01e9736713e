/*
 * Holds the reader's buffer setup and number decoding, plus the writer's byte store. PutBits
 * gathers fields in the 64-bit register and emits a big-endian 32-bit word through Append each
 * time 32 bits collect; Flush and AlignToByte drain the whole bytes left. Copying a writer copies
 * its bytes into its own store.
 */
#include "unpack/bit_stream.h"

#include <cassert>
#include <cstring>

#include "common/byte_order.h"
#include "common/heap.h"
#include "common/messages.h"

namespace zub {

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(MemAlloc(kBufferSize + kBufferSlack));
  if (buffer == nullptr) FailMemory();
  std::memset(buffer, 0, kBufferSize + kBufferSlack);
}

BitReader::~BitReader() {
  MemFree(buffer);
}

uint32_t BitReader::ReadNumber() {
  const uint32_t v = PeekBits();
  switch (v & 0xC000) {
    case 0x0000:  // a 4-bit value
      SkipBits(6);
      return (v >> 10) & 0x0F;
    case 0x4000:
      if ((v & 0x3C00) == 0) {  // a negative number -256..-1
        SkipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      SkipBits(10);  // values 16..255
      return (v >> 6) & 0xFF;
    case 0x8000:
      SkipBits(2);
      return ReadBits(16);
    default: {
      SkipBits(2);
      const uint32_t high = ReadBits(16);
      return (high << 16) | ReadBits(16);
    }
  }
}

BitWriter::BitWriter(const BitWriter& other) {
  *this = other;
}

BitWriter& BitWriter::operator=(const BitWriter& other) {
  if (this == &other) return *this;
  count_ = 0;
  // count_ is zeroed first, so Append reuses this writer's storage and grows it only when the
  // other's bytes do not fit.
  if (other.count_ > 0) std::memcpy(Append(other.count_), other.bytes_, other.count_);
  acc_ = other.acc_;
  held_ = other.held_;
  return *this;
}

BitWriter::~BitWriter() {
  MemFree(bytes_);
}

uint8_t* BitWriter::Append(size_t n) {
  if (count_ + n > capacity_) {
    bytes_ = static_cast<uint8_t*>(GrowStorage(bytes_, 1, &capacity_, count_ + n));
  }
  uint8_t* at = bytes_ + count_;
  count_ += n;
  return at;
}

void BitWriter::PutBits(uint32_t value, int count) {
  assert(count >= 0 && count <= 32);
  assert(count == 32 || (value >> count) == 0);
  // held_ stays below 32, so the register has room for 32 more bits.
  acc_ = (acc_ << count) | value;
  held_ += count;
  if (held_ >= 32) {
    held_ -= 32;
    // Example: held_ 30 plus count 8 makes 38; held_ becomes 6, and acc_ >> 6 stores the 32 bits
    // before the 6 newest, which stay in acc_.
    StoreBE32(Append(4), static_cast<uint32_t>(acc_ >> held_));
  }
}

void BitWriter::Flush() {
  while (held_ >= 8) {
    held_ -= 8;
    *Append(1) = static_cast<uint8_t>(acc_ >> held_);
  }
}

void BitWriter::AlignToByte() {
  // Example: with held_ 13, three zero bits make 16, and Flush then hands on both bytes.
  if (held_ % 8 != 0) PutBits(0, 8 - held_ % 8);
  Flush();
}

}  // namespace zub
