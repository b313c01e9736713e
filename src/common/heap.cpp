#include "common/heap.h"

#include "common/messages.h"

namespace zub {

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
