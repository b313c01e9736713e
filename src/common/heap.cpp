#include "common/heap.h"

#include "common/messages.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace zub {

#ifdef _WIN32

void* MemAlloc(size_t size) {
  return HeapAlloc(GetProcessHeap(), 0, size);
}

void* LargeAllocZeroed(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void LargeFree(void* p, size_t) {
  if (p != nullptr) VirtualFree(p, 0, MEM_RELEASE);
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

namespace {
constexpr size_t kLargePage = size_t{2} << 20;

size_t LargeSpan(size_t size) {
  return (size + kLargePage - 1) & ~(kLargePage - 1);
}
}  // namespace

// The mapping is cut to a large-page boundary so the system can back it with
// large pages; what lies beyond the block in its last page stays unused.
void* LargeAllocZeroed(size_t size) {
  const size_t span = LargeSpan(size);
  void* raw =
      mmap(nullptr, span + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned != start) munmap(raw, aligned - start);
  const size_t tail = kLargePage - (aligned - start);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + span), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void LargeFree(void* p, size_t size) {
  if (p != nullptr) munmap(p, LargeSpan(size));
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
