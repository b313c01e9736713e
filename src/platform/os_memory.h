// The system's memory: the process heap, and large blocks that read as zeros.
// The portable code reaches these through the wrappers of common/heap.h.
#pragma once

#include <cstddef>

namespace zub {

// A null result means the allocation failed; a zero-byte request still
// yields a block.
void* OsMemAlloc(size_t size);
void OsMemFree(void* p);
void* OsMemRealloc(void* p, size_t size);
// A large block straight from the system's zero pages, asking for large pages
// where the system offers them; freed only by OsLargeFree with the same size.
void* OsLargeAllocZeroed(size_t size);
void OsLargeFree(void* p, size_t size);

}  // namespace zub
