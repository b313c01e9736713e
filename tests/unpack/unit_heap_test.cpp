// The PPMd unit memory: its tables and layout, and every operation against
// a plain transcription of the allocation rules over random sequences that
// run the memory full many times.
#include "unpack/unit_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <random>
#include <vector>

namespace zub {
namespace {

// The tests below size heaps in these units: AllocateHeap(0) gives a 1 MiB heap, AllocateHeap(1) 2
// MiB and AllocateHeap(3) 4 MiB.
constexpr uint32_t kMiB = 1u << 20;

// The allocation rules written out plainly: free lists as vectors (the back
// is the head), the merge over a list of (position, units) pairs and a set
// of the free positions instead of marks in memory.
class HeapTranscript {
 public:
  // The class sizes add up the steps: 1, 2, 3, 4, then 6, 8, 10, 12, then 15, 18, 21, 24, then
  // steps of 4 from 28 up to 128 units in class 37. A unit is 12 bytes.
  explicit HeapTranscript(uint32_t heapSize) : heapSize_(heapSize) {
    const uint32_t steps[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    uint32_t u = 0;
    for (int k = 0; k < 38; k++) units_[k] = u += k < 12 ? steps[k] : 4;
  }
  // Finds the smallest class that holds n units, so 5 gives class 4 (6 units) and 13 gives class 8
  // (15 units). Callers keep n at or below 128.
  int ClassOf(uint32_t n) const {
    int k = 0;
    while (units_[k] < n) k++;
    return k;
  }
  // The units area is the top 84/96 of the heap, and text grows from 0 below it. For 1 MiB:
  // 1048576 / 8 / 12 * 84 = 917448, so floor = unitsBegin = 131128 and ceiling = 1048576. Glue 0
  // makes the first slow path merge.
  void Reset() {
    for (auto& l : lists_) l.clear();
    textPos = 0;
    const uint32_t size2 = ((heapSize_ / 8) / 12) * 84;
    unitsBegin = floor = heapSize_ - size2;
    ceiling = floor + size2;
    glue = 0;
  }
  // Context units are cut downward from the ceiling until it meets the floor. After that they come
  // from class 0's free list, and then from the slow path.
  uint32_t TakeContext() {
    if (ceiling != floor) return ceiling -= 12;
    if (!lists_[0].empty()) return Pop(0);
    return Slow(0);
  }
  // Without a free block of the class, the floor moves up by the class's bytes. If that passes the
  // ceiling, the floor is put back and the slow path decides.
  uint32_t Take(uint32_t n) {
    const int c = ClassOf(n);
    if (!lists_[c].empty()) return Pop(c);
    const uint32_t b = floor;
    floor += 12 * units_[c];
    if (floor > ceiling) {
      floor = b;
      return Slow(c);
    }
    return b;
  }
  // Growing by one unit inside the same class keeps the position. Otherwise the old block is
  // released only once a new one is found. A 0 result leaves the caller owning the old block.
  uint32_t Grow(uint32_t b, uint32_t n) {
    if (ClassOf(n) == ClassOf(n + 1)) return b;
    const uint32_t q = Take(n + 1);
    if (q != 0) Release(b, n);
    return q;
  }
  // With a free block of the smaller class, the two swap: the caller moves to it and the old block
  // joins its own class's list. Otherwise the tail is split off in place.
  uint32_t Shrink(uint32_t b, uint32_t oldCount, uint32_t newCount) {
    const int ia = ClassOf(oldCount), ib = ClassOf(newCount);
    if (ia == ib) return b;
    if (!lists_[ib].empty()) {
      const uint32_t q = Pop(ib);
      lists_[ia].push_back(b);
      return q;
    }
    Split(b, ia, ib);
    return b;
  }
  void Release(uint32_t b, uint32_t n) { lists_[ClassOf(n)].push_back(b); }

  const std::vector<uint32_t>& List(int k) const { return lists_[k]; }
  uint32_t textPos = 0, unitsBegin = 0, floor = 0, ceiling = 0;
  uint8_t glue = 0;

 private:
  uint32_t Pop(int k) {
    const uint32_t b = lists_[k].back();
    lists_[k].pop_back();
    return b;
  }
  // The first slow path after a reset merges and sets glue to 255. Every later call that gets past
  // the larger classes counts glue down, and at 0 the next call merges again. The last resort
  // carves downward from unitsBegin, but only while strictly more than the needed bytes lie above
  // textPos.
  uint32_t Slow(int c) {
    if (glue == 0) {
      glue = 255;
      Merge();
      if (!lists_[c].empty()) return Pop(c);
    }
    for (int j = c + 1; j < 38; j++) {
      if (!lists_[j].empty()) {
        const uint32_t b = Pop(j);
        Split(b, j, c);
        return b;
      }
    }
    glue--;
    const uint32_t need = 12 * units_[c];
    if (unitsBegin - textPos > need) return unitsBegin -= need;
    return 0;
  }
  // The tail starts where the kept units end. If it is not a class size, the largest class below
  // it goes first and the rest goes after it. For example, 10 → 3 leaves 7: 6 units at b+36 to
  // class 4, then 1 unit at b+108 to class 0.
  void Split(uint32_t b, int from, int to) {
    uint32_t d = units_[from] - units_[to];
    uint32_t r = b + 12 * units_[to];
    int k = ClassOf(d);
    if (units_[k] != d) {
      k--;
      lists_[k].push_back(r);
      r += 12 * units_[k];
      d -= units_[k];
      k = ClassOf(d);
    }
    lists_[k].push_back(r);
  }
  // Every free block is collected together with its position, so a block can find the one starting
  // right at its end. The list order decides which block absorbs which, and in what order the
  // lists are rebuilt.
  void Merge() {
    struct Block {
      uint32_t pos, count;
    };
    std::list<Block> blocks;
    std::map<uint32_t, std::list<Block>::iterator> at;
    for (int k = 0; k < 38; k++) {
      while (!lists_[k].empty()) {
        blocks.push_front({Pop(k), units_[k]});
        at[blocks.front().pos] = blocks.begin();
      }
    }
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
      for (;;) {
        const auto f = at.find(it->pos + 12 * it->count);
        // A run stops growing before it would reach 0x10000 units.
        if (f == at.end() || it->count + f->second->count >= 0x10000) break;
        it->count += f->second->count;
        blocks.erase(f->second);
        at.erase(f);
      }
    }
    // Runs go out as 128-unit pieces to class 37, then the rest to its exact class. If the rest is
    // not a class size, it goes as the largest class below it plus a remainder e at the top end.
    // Since class sizes below 128 differ by at most 4, e is 1 to 3 and class e-1 holds exactly e
    // units: 27 gives 24 + 3.
    for (Block b : blocks) {
      uint32_t n = b.count, p = b.pos;
      for (; n > 128; n -= 128, p += 12 * 128) lists_[37].push_back(p);
      int k = ClassOf(n);
      if (units_[k] != n) {
        k--;
        const uint32_t e = n - units_[k];
        lists_[e - 1].push_back(p + 12 * (n - e));
      }
      lists_[k].push_back(p);
    }
  }

  uint32_t heapSize_;
  uint32_t units_[38];
  std::vector<uint32_t> lists_[38];
};

// Each free block's first 4 bytes hold the next position in its list, and 0 ends the list.
std::vector<uint32_t> FreeList(const UnitHeap& heap, int k) {
  std::vector<uint32_t> list;
  for (uint32_t b = heap.FreeListHead(k); b != 0;) {
    list.push_back(b);
    std::memcpy(&b, heap.At(b), 4);
  }
  return {list.rbegin(), list.rend()};  // the head last, as in the transcript
}

// With AllocateHeap(0), heapEnd is 1 MiB rounded down to whole 12-byte units, and the units area
// reaches the top of the heap.
TEST(UnitHeap, TablesAndLayout) {
  EXPECT_EQ(UnitHeap::UnitsOfClass(UnitHeap::ClassOfUnits(5)), 6u);
  EXPECT_EQ(UnitHeap::UnitsOfClass(UnitHeap::ClassOfUnits(13)), 15u);
  EXPECT_EQ(UnitHeap::ClassOfUnits(128), 37);
  EXPECT_EQ(UnitHeap::UnitsOfClass(37), 128u);

  UnitHeap heap;
  ASSERT_TRUE(heap.AllocateHeap(0));
  heap.ResetHeap();
  EXPECT_EQ(heap.heapEnd, kMiB / 12 * 12);
  EXPECT_EQ(heap.unitCeiling() - heap.unitFloor(), (kMiB / 8 / 12) * 84);
  EXPECT_EQ(heap.unitCeiling(), kMiB);
  EXPECT_EQ(heap.unitsBegin, heap.unitFloor());
  EXPECT_EQ(heap.textPos, 0u);

  // Shrinking with empty free lists splits: 12 units to 4 leave 8; 10 to 3
  // leave 7, as 6 and 1.
  const uint32_t a = heap.TakeUnits(12);
  EXPECT_EQ(heap.ShrinkBlock(a, 12, 4), a);
  EXPECT_EQ(heap.FreeListHead(UnitHeap::ClassOfUnits(8)), a + 4 * 12);
  const uint32_t b = heap.TakeUnits(10);
  EXPECT_EQ(heap.ShrinkBlock(b, 10, 3), b);
  // The 7 units left are not a class size, so 6 of them follow the 3 kept and the last single unit
  // starts 9 units in.
  EXPECT_EQ(heap.FreeListHead(UnitHeap::ClassOfUnits(6)), b + 3 * 12);
  EXPECT_EQ(heap.FreeListHead(0), b + 9 * 12);

  // A full symbol array cannot grow: a model led astray by damaged data that
  // asks for it is told there is no memory (and starts afresh).
  const uint32_t full = heap.TakeUnits(128);
  ASSERT_NE(full, 0u);
  EXPECT_EQ(heap.GrowBlock(full, 128), 0u);
}

TEST(UnitHeap, SizesKeepTheLargestBlock) {
  UnitHeap heap;
  ASSERT_TRUE(heap.AllocateHeap(3));
  EXPECT_EQ(heap.heapSize(), 4 * kMiB);
  ASSERT_TRUE(heap.AllocateHeap(1));
  EXPECT_EQ(heap.heapSize(), 2 * kMiB);
  EXPECT_EQ(heap.heapEnd, 2 * kMiB / 12 * 12);
  // Asking for 3 again fits the 4 MiB block kept from the first call, so nothing is allocated.
  // Only 7, which needs 8 MiB, allocates again.
  ASSERT_TRUE(heap.AllocateHeap(3));
  EXPECT_EQ(heap.allocations(), 1u);
  ASSERT_TRUE(heap.AllocateHeap(7));
  EXPECT_EQ(heap.allocations(), 2u);
  heap.ReleaseHeap();
  EXPECT_FALSE(heap.HasMemory());
}

TEST(UnitHeap, MatchesTheTranscriptOnRandomOperations) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    UnitHeap heap;
    // A block kept from a larger heap, used for a smaller one after a while.
    ASSERT_TRUE(heap.AllocateHeap(1));
    HeapTranscript t(2 * kMiB);
    heap.ResetHeap();
    t.Reset();
    struct Live {
      uint32_t pos, units;
    };
    std::vector<Live> live;
    uint32_t failures = 0, merges = 0;
    // Blocks in use start with what the model writes there (a symbol count
    // or a state), never the merge's mark.
    auto use = [&](uint32_t pos) { heap.At(pos)[0] = 1; };
    // Per draw: under 30 takes units, under 45 takes a context unit, under 85 works on a live
    // block (release, grow or shrink), and under 95 advances the text. Op 30000 moves to a 1 MiB
    // heap on the kept block, which drops every live block.
    for (int op = 0; op < 60000; op++) {
      const uint32_t r = rng() % 100;
      if (op == 30000) {
        ASSERT_TRUE(heap.AllocateHeap(0));
        t = HeapTranscript(kMiB);
        heap.ResetHeap();
        t.Reset();
        live.clear();
      } else if (r < 30) {
        // One draw in three asks for up to 128 units, and the others for at most 8, so the small
        // classes fill and empty often.
        const uint32_t n = rng() % 3 == 0 ? 1 + rng() % 128 : 1 + rng() % 8;
        const uint32_t got = heap.TakeUnits(n);
        ASSERT_EQ(got, t.Take(n)) << op;
        if (got != 0) {
          use(got);
          live.push_back({got, n});
        }
        failures += got == 0;
      } else if (r < 45) {
        const uint32_t got = heap.TakeContextUnit();
        ASSERT_EQ(got, t.TakeContext()) << op;
        if (got != 0) {
          use(got);
          live.push_back({got, 1});
        }
      } else if (r < 85 && !live.empty()) {
        const size_t i = rng() % live.size();
        Live& b = live[i];
        if (r < 55) {
          heap.ReleaseBlock(b.pos, b.units);
          t.Release(b.pos, b.units);
          // The last block takes the released one's slot, so removal is O(1).
          live[i] = live.back();
          live.pop_back();
        } else if (r < 70 && b.units < 128) {
          const uint32_t got = heap.GrowBlock(b.pos, b.units);
          ASSERT_EQ(got, t.Grow(b.pos, b.units)) << op;
          if (got != 0) b = {got, b.units + 1};
        } else if (b.units > 1) {
          const uint32_t n = 1 + rng() % (b.units - 1);
          const uint32_t got = heap.ShrinkBlock(b.pos, b.units, n);
          ASSERT_EQ(got, t.Shrink(b.pos, b.units, n)) << op;
          b = {got, n};
        }
      } else if (r < 95) {
        // Raising textPos narrows the room the slow path can carve below unitsBegin. The step is
        // skipped if it would reach unitsBegin.
        const uint32_t k = rng() % 4000;
        if (heap.textPos + k < heap.unitsBegin) {
          heap.textPos += k;
          t.textPos += k;
        }
      } else if (op == 15000 || op == 45000) {
        heap.ResetHeap();
        t.Reset();
        live.clear();
      }
      // Only a merge sets glue to 255, and after a reset it starts at 0. This counts ops seen
      // while glue is at 255, which is nonzero only if some merge took place.
      if (heap.glueCountdown() == 255 && t.glue == 255) merges++;
      ASSERT_EQ(heap.unitFloor(), t.floor) << op;
      ASSERT_EQ(heap.unitCeiling(), t.ceiling) << op;
      ASSERT_EQ(heap.unitsBegin, t.unitsBegin) << op;
      ASSERT_EQ(heap.glueCountdown(), t.glue) << op;
      for (int k = 0; k < 38; k++) {
        const uint32_t head = t.List(k).empty() ? 0 : t.List(k).back();
        ASSERT_EQ(heap.FreeListHead(k), head) << op << " list " << k;
      }
      // Whole lists are walked only every 500 ops, and the heads on every op.
      if (op % 500 == 0) {
        for (int k = 0; k < 38; k++) ASSERT_EQ(FreeList(heap, k), t.List(k)) << op;
      }
    }
    // The sequences ran the memory full and merged the free blocks.
    EXPECT_GT(failures, 0u);
    EXPECT_GT(merges, 0u);
  }
}

}  // namespace
}  // namespace zub
