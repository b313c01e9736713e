#include "unpack/unit_heap.h"

#include <cassert>

#include "common/heap.h"
#include "common/run_once.h"

namespace zub {

namespace {

constexpr uint32_t kMiB = 1u << 20;
// The mark of a free block while the free blocks are merged.
constexpr uint16_t kFreeMark = 0xFFFF;

}  // namespace

const UnitHeap::ClassTables& UnitHeap::Tables() {
  static ClassTables tables;
  static int state = kNotFilled;
  if (BeginFill(&state)) {
    // Four classes with steps of 1, 2, 3, then steps of 4 up to 128.
    uint32_t units = 0;
    int k = 0;
    for (; k < 4; k++) tables.unitsOfClass[k] = static_cast<uint8_t>(units += 1);
    for (; k < 8; k++) tables.unitsOfClass[k] = static_cast<uint8_t>(units += 2);
    for (; k < 12; k++) tables.unitsOfClass[k] = static_cast<uint8_t>(units += 3);
    for (; k < kClassCount; k++) tables.unitsOfClass[k] = static_cast<uint8_t>(units += 4);
    assert(units == kMaxUnits);
    int c = 0;
    for (uint32_t n = 1; n <= kMaxUnits; n++) {
      if (tables.unitsOfClass[c] < n) c++;
      tables.classOfUnits[n - 1] = static_cast<uint8_t>(c);
    }
    EndFill(&state);
  }
  return tables;
}

UnitHeap::UnitHeap() : unitsOfClass_(Tables().unitsOfClass), classOfUnits_(Tables().classOfUnits) {}

UnitHeap::~UnitHeap() {
  ReleaseHeap();
}

bool UnitHeap::AllocateHeap(uint32_t sizeByte) {
  const uint32_t size = (sizeByte + 1) * kMiB;
  if (heapSize_ == size) return true;
  // One unit beyond the last whole unit: the merge of free blocks may look
  // at the bytes that follow the top of the unit area.
  const uint32_t bytes = size / kUnitSize * kUnitSize + kUnitSize;
  if (bytes > allocated_) {
    ReleaseHeap();
    base_ = static_cast<uint8_t*>(LargeAllocZeroed(bytes));
    if (base_ == nullptr) return false;
    allocated_ = bytes;
    allocations_++;
  }
  heapSize_ = size;
  heapEnd = size / kUnitSize * kUnitSize;
  return true;
}

void UnitHeap::ReleaseHeap() {
  if (base_ != nullptr) LargeFree(base_, allocated_);
  base_ = nullptr;
  allocated_ = 0;
  heapSize_ = 0;
  heapEnd = textPos = unitsBegin = unitFloor_ = unitCeiling_ = 0;
}

void UnitHeap::ResetHeap() {
  assert(heapSize_ != 0);
  std::memset(freeLists_, 0, sizeof freeLists_);
  textPos = 0;
  const uint32_t size2 = heapSize_ / 8 / kUnitSize * 7 * kUnitSize;
  const uint32_t size1 = heapSize_ - size2;
  unitsBegin = unitFloor_ = size1;
  unitCeiling_ = unitFloor_ + size2;
  glueCountdown_ = 0;
  // The merge looks at the bytes just above the unit area, which a block
  // kept from a larger heap may still hold from its use there.
  Store16(heapSize_, 0);
}

uint32_t UnitHeap::TakeContextUnit() {
  if (unitCeiling_ != unitFloor_) return unitCeiling_ -= kUnitSize;
  if (freeLists_[0] != 0) return TakeFree(0);
  return TakeUnitsSlow(0);
}

uint32_t UnitHeap::TakeUnits(uint32_t n) {
  assert(n >= 1 && n <= kMaxUnits);
  const int c = classOfUnits_[n - 1];
  if (freeLists_[c] != 0) return TakeFree(c);
  const uint32_t b = unitFloor_;
  const uint32_t bytes = kUnitSize * unitsOfClass_[c];
  if (unitCeiling_ - unitFloor_ >= bytes) {
    unitFloor_ += bytes;
    return b;
  }
  return TakeUnitsSlow(c);
}

uint32_t UnitHeap::TakeUnitsSlow(int c) {
  if (glueCountdown_ == 0) {
    glueCountdown_ = 255;
    MergeFreeBlocks();
    if (freeLists_[c] != 0) return TakeFree(c);
  }
  for (int j = c + 1; j < kClassCount; j++) {
    if (freeLists_[j] != 0) {
      const uint32_t b = TakeFree(j);
      SplitBlock(b, j, c);
      return b;
    }
  }
  glueCountdown_--;
  const uint32_t need = kUnitSize * unitsOfClass_[c];
  if (unitsBegin - textPos > need) return unitsBegin -= need;
  return 0;
}

void UnitHeap::SplitBlock(uint32_t b, int from, int to) {
  uint32_t d = unitsOfClass_[from] - unitsOfClass_[to];
  uint32_t r = b + kUnitSize * unitsOfClass_[to];
  int k = classOfUnits_[d - 1];
  if (unitsOfClass_[k] != d) {
    k--;
    PutFree(r, k);
    r += kUnitSize * unitsOfClass_[k];
    d -= unitsOfClass_[k];
    k = classOfUnits_[d - 1];
  }
  PutFree(r, k);
}

void UnitHeap::MergeFreeBlocks() {
  // A marked free block: the mark in bytes 0..1, its unit count in 2..3,
  // the links of the merge list in 4..7 (next) and 8..11 (previous).
  if (unitFloor_ != unitCeiling_) base_[unitFloor_] = 0;
  uint32_t head = 0;
  for (int k = 0; k < kClassCount; k++) {
    while (freeLists_[k] != 0) {
      const uint32_t b = TakeFree(k);
      Store16(b, kFreeMark);
      Store16(b + 2, unitsOfClass_[k]);
      Store32(b + 4, head);
      Store32(b + 8, 0);
      if (head != 0) Store32(head + 8, b);
      head = b;
    }
  }
  for (uint32_t p = head; p != 0; p = Load32(p + 4)) {
    for (;;) {
      const uint32_t count = Load16(p + 2);
      const uint32_t f = p + kUnitSize * count;
      if (Load16(f) != kFreeMark) break;
      const uint32_t fCount = Load16(f + 2);
      if (count + fCount >= 0x10000) break;
      const uint32_t next = Load32(f + 4);
      const uint32_t prev = Load32(f + 8);
      if (prev != 0) {
        Store32(prev + 4, next);
      } else {
        head = next;
      }
      if (next != 0) Store32(next + 8, prev);
      Store16(p + 2, static_cast<uint16_t>(count + fCount));
    }
  }
  while (head != 0) {
    uint32_t p = head;
    head = Load32(p + 4);
    uint32_t n = Load16(p + 2);
    for (; n > kMaxUnits; n -= kMaxUnits) {
      PutFree(p, kClassCount - 1);
      p += kUnitSize * kMaxUnits;
    }
    int k = classOfUnits_[n - 1];
    if (unitsOfClass_[k] != n) {
      k--;
      const uint32_t e = n - unitsOfClass_[k];
      PutFree(p + kUnitSize * (n - e), static_cast<int>(e) - 1);
    }
    PutFree(p, k);
  }
}

uint32_t UnitHeap::GrowBlock(uint32_t b, uint32_t n) {
  // A symbol array never needs more than 128 units (256 symbols); only a
  // model that damaged data has led astray asks for more, and it is treated
  // as out of memory (the model starts afresh).
  if (n >= kMaxUnits) return 0;
  if (classOfUnits_[n - 1] == classOfUnits_[n]) return b;
  const uint32_t q = TakeUnits(n + 1);
  if (q != 0) {
    std::memcpy(base_ + q, base_ + b, kUnitSize * n);
    ReleaseBlock(b, n);
  }
  return q;
}

uint32_t UnitHeap::ShrinkBlock(uint32_t b, uint32_t oldCount, uint32_t newCount) {
  const int ia = classOfUnits_[oldCount - 1];
  const int ib = classOfUnits_[newCount - 1];
  if (ia == ib) return b;
  if (freeLists_[ib] != 0) {
    const uint32_t q = TakeFree(ib);
    std::memcpy(base_ + q, base_ + b, kUnitSize * newCount);
    PutFree(b, ia);
    return q;
  }
  SplitBlock(b, ia, ib);
  return b;
}

}  // namespace zub
