// Memory from the C heap and large zeroed blocks from anonymous mappings.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/os_memory.h"

namespace zub {

// A zero-byte request still yields a block, so a null result always means failure.
void* OsMemAlloc(size_t size) {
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
void* OsLargeAllocZeroed(size_t size) {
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

void OsLargeFree(void* p, size_t size) {
  if (p != nullptr) munmap(p, LargeSpan(size));
}

void OsMemFree(void* p) {
  std::free(p);
}

void* OsMemRealloc(void* p, size_t size) {
  if (p == nullptr) return OsMemAlloc(size);
  return std::realloc(p, size != 0 ? size : 1);
}

}  // namespace zub
