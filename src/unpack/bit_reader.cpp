/*
 * Allocates and frees the reader's zeroed buffer and decodes the variable-length number: it peeks
 * 16 bits, picks a form from the top two bits and consumes only that form's width.
 */
#include "unpack/bit_reader.h"

#include <cstring>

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
        // Example: the bits 01 0000 followed by 0xFE put 0xFE in the low byte, so the result is
        // 0xFFFFFFFE, that is -2.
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

}  // namespace zub
