// Memory from the process heap and large zeroed blocks from the system.
#include <windows.h>

#include "platform/os_memory.h"

namespace zub {

void* OsMemAlloc(size_t size) {
  return HeapAlloc(GetProcessHeap(), 0, size);
}

void* OsLargeAllocZeroed(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void OsLargeFree(void* p, size_t) {
  if (p != nullptr) VirtualFree(p, 0, MEM_RELEASE);
}

void OsMemFree(void* p) {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

void* OsMemRealloc(void* p, size_t size) {
  if (p == nullptr) return OsMemAlloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, p, size);
}

}  // namespace zub
