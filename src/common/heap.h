// Thin wrappers over the process heap. A null result means the allocation
// failed; callers decide whether that is fatal.
#pragma once

#include <cstddef>

#include "platform/os_memory.h"

namespace zub {

inline void* MemAlloc(size_t size) {
  return OsMemAlloc(size);
}
// A large block that reads as zeros, straight from the system's zero pages:
// untouched parts cost no memory and no time, and where the system offers
// large pages the block asks for them (one fault instead of hundreds).
// Freed only by LargeFree with the same size; null when refused.
inline void* LargeAllocZeroed(size_t size) {
  return OsLargeAllocZeroed(size);
}
inline void LargeFree(void* p, size_t size) {
  OsLargeFree(p, size);
}
// Does nothing for a null pointer.
inline void MemFree(void* p) {
  OsMemFree(p);
}
// MemAlloc for a null pointer; otherwise resizes the block, keeping its contents.
// On failure the old block stays valid and null is returned.
inline void* MemRealloc(void* p, size_t size) {
  return OsMemRealloc(p, size);
}

// Growth step shared by every growable buffer: makes room for `needed`
// elements of `elementSize` bytes. When `needed` exceeds `*capacity` the new
// capacity is capacity + capacity / 4 + 32, or `needed` when that is larger.
// Returns the (possibly moved) buffer; an allocation failure is the fatal
// out-of-memory stop and does not return.
void* GrowStorage(void* data, size_t elementSize, size_t* capacity, size_t needed);

}  // namespace zub
