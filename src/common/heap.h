// Thin wrappers over the process heap. A null result means the allocation
// failed; callers decide whether that is fatal.
#pragma once

#include <cstddef>

namespace zub {

void* MemAlloc(size_t size);
// A large block that reads as zeros, straight from the system's zero pages:
// untouched parts cost no memory and no time, and where the system offers
// large pages the block asks for them (one fault instead of hundreds).
// Freed only by LargeFree with the same size; null when refused.
void* LargeAllocZeroed(size_t size);
void LargeFree(void* p, size_t size);
// Does nothing for a null pointer.
void MemFree(void* p);
// MemAlloc for a null pointer; otherwise resizes the block, keeping its contents.
// On failure the old block stays valid and null is returned.
void* MemRealloc(void* p, size_t size);

// Growth step shared by every growable buffer: makes room for `needed`
// elements of `elementSize` bytes. When `needed` exceeds `*capacity` the new
// capacity is capacity + capacity / 4 + 32, or `needed` when that is larger.
// Returns the (possibly moved) buffer; an allocation failure is the fatal
// out-of-memory stop and does not return.
void* GrowStorage(void* data, size_t elementSize, size_t* capacity, size_t needed);

}  // namespace zub
