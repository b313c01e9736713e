#include "common/heap.h"

#include "common/messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace zub {

#ifdef _WIN32

void* MemAlloc(size_t size) {
  return HeapAlloc(GetProcessHeap(), 0, size);
}

void* MemAllocZeroed(size_t size) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

void MemFree(void* p) {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

void* MemRealloc(void* p, size_t size) {
  if (p == nullptr) return MemAlloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, p, size);
}

#else

// A zero-byte request still yields a block, so a null result always means failure.
void* MemAlloc(size_t size) {
  return std::malloc(size != 0 ? size : 1);
}

void* MemAllocZeroed(size_t size) {
  return std::calloc(size != 0 ? size : 1, 1);
}

void MemFree(void* p) {
  std::free(p);
}

void* MemRealloc(void* p, size_t size) {
  if (p == nullptr) return MemAlloc(size);
  return std::realloc(p, size != 0 ? size : 1);
}

#endif

void* GrowStorage(void* data, size_t elementSize, size_t* capacity, size_t needed) {
  if (needed <= *capacity) return data;
  size_t grown = *capacity + *capacity / 4 + 32;
  size_t newCapacity = grown > needed ? grown : needed;
  // A byte size that cannot be expressed is as fatal as a refused allocation.
  if (newCapacity > static_cast<size_t>(-1) / elementSize) FailMemory();
  void* moved = MemRealloc(data, newCapacity * elementSize);
  if (moved == nullptr) FailMemory();
  *capacity = newCapacity;
  return moved;
}

}  // namespace zub
