// CRC-32 (reflected, polynomial 0xEDB88320) as the archive format uses it.
//
// The update inverts nothing: callers start the register at 0xFFFFFFFF and
// take the complement of the final register as the checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub {

inline constexpr uint32_t kCrcInit = 0xFFFFFFFFu;

// Returns the register after feeding `length` bytes of `data` into `crc`.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

// Complemented CRC-32 of a whole buffer.
inline uint32_t Crc32(const void* data, size_t length) {
  return ~Crc32Update(kCrcInit, data, length);
}

}  // namespace zub
