// UnitHeap: the memory of the PPMd model, one block divided into a text
// area at the bottom and an area of 12-byte units above it.
//
// Contexts and symbol arrays are blocks of units handed out by 38 size
// classes (1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32, ... 128 units),
// each with a free list. Symbol arrays grow from unitFloor upwards, contexts
// from unitCeiling downwards; when the two meet, a request goes the slow
// way: now and then all free blocks are merged with their free neighbours
// and sorted back into their classes, then a block of a larger class is
// split, and last the units are cut from the top of the text area.
//
// Where an allocation fails the model resets, and the compressor resets at
// the same point only if it allocates exactly alike: the classes, the order
// of the free lists and the merge rules are therefore part of the format,
// and so are the 12-byte unit and the 6-byte state.
//
// Every position is a 32-bit offset inside the block; 0 means none (no
// block is ever handed out at offset 0, which lies in the text area).
#pragma once

#include <cstdint>
#include <cstring>

namespace zub {

class UnitHeap {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kClassCount = 38;
  static constexpr uint32_t kMaxUnits = 128;

  UnitHeap();
  ~UnitHeap();
  UnitHeap(const UnitHeap&) = delete;
  UnitHeap& operator=(const UnitHeap&) = delete;

  // Makes the heap (sizeByte + 1) MiB large. The block of the largest size
  // asked for so far is kept and serves every size up to it, so a stream
  // that keeps asking for new models never makes it allocate again. False
  // when the system refuses the memory.
  bool AllocateHeap(uint32_t sizeByte);
  void ReleaseHeap();
  bool HasMemory() const { return heapSize_ != 0; }
  uint32_t heapSize() const { return heapSize_; }
  // Blocks taken from the system so far (for tests of hostile headers).
  uint32_t allocations() const { return allocations_; }

  // Empties the heap: everything in the unit area is forgotten.
  void ResetHeap();
  uint32_t TakeContextUnit();
  // A block of n units (1..128) for a symbol array.
  uint32_t TakeUnits(uint32_t n);
  // From n to n + 1 units; 0 when no memory is left or n is already the
  // largest block (b is kept then).
  uint32_t GrowBlock(uint32_t b, uint32_t n);
  uint32_t ShrinkBlock(uint32_t b, uint32_t oldCount, uint32_t newCount);
  void ReleaseBlock(uint32_t b, uint32_t n) { PutFree(b, classOfUnits_[n - 1]); }

  uint8_t* At(uint32_t pos) { return base_ + pos; }
  const uint8_t* At(uint32_t pos) const { return base_ + pos; }

  // The text area [0, unitsBegin) is filled from the bottom at textPos.
  uint32_t textPos = 0;
  uint32_t unitsBegin = 0;
  uint32_t heapEnd = 0;

  // For tests: the state of the unit area.
  uint32_t unitFloor() const { return unitFloor_; }
  uint32_t unitCeiling() const { return unitCeiling_; }
  uint8_t glueCountdown() const { return glueCountdown_; }
  uint32_t FreeListHead(int k) const { return freeLists_[k]; }
  static uint32_t UnitsOfClass(int k) { return Tables().unitsOfClass[k]; }
  static int ClassOfUnits(uint32_t n) { return Tables().classOfUnits[n - 1]; }

 private:
  struct ClassTables {
    uint8_t unitsOfClass[kClassCount];
    uint8_t classOfUnits[kMaxUnits];
  };
  static const ClassTables& Tables();

  uint32_t Load32(uint32_t pos) const {
    uint32_t v;
    std::memcpy(&v, base_ + pos, 4);
    return v;
  }
  void Store32(uint32_t pos, uint32_t v) { std::memcpy(base_ + pos, &v, 4); }
  uint16_t Load16(uint32_t pos) const {
    uint16_t v;
    std::memcpy(&v, base_ + pos, 2);
    return v;
  }
  void Store16(uint32_t pos, uint16_t v) { std::memcpy(base_ + pos, &v, 2); }

  void PutFree(uint32_t b, int k) {
    Store32(b, freeLists_[k]);
    freeLists_[k] = b;
  }
  uint32_t TakeFree(int k) {
    const uint32_t b = freeLists_[k];
    freeLists_[k] = Load32(b);
    return b;
  }
  uint32_t TakeUnitsSlow(int c);
  void SplitBlock(uint32_t b, int from, int to);
  void MergeFreeBlocks();

  const uint8_t* unitsOfClass_;
  const uint8_t* classOfUnits_;
  uint8_t* base_ = nullptr;
  uint32_t allocated_ = 0;  // bytes of the block behind base_
  uint32_t heapSize_ = 0;
  uint32_t allocations_ = 0;
  uint32_t unitFloor_ = 0;
  uint32_t unitCeiling_ = 0;
  uint8_t glueCountdown_ = 0;
  uint32_t freeLists_[kClassCount] = {};
};

}  // namespace zub
