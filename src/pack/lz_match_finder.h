// Match finder of the packer's LZ compressor over the 4 MiB window, in one
// of two forms:
//   rows    the last few positions of each hash, kept together with their
//           first four bytes, so that a search costs one cache line and
//           touches the data only for real candidates (the fast levels);
//   tree    per hash, a binary search tree of every earlier position in the
//           window, ordered by the bytes that follow it and rebuilt around
//           each new position as it is searched; it finds the longest
//           matches of every length in few steps (the best levels).
// Beside each, single-entry tables give the nearest 3-byte and 2-byte
// matches (the format's shortest long match and its short matches).
//
// Positions are absolute: they count every byte the finder has been shown
// since it was created and never go back, so entries left over from an
// earlier entry or from data that was taken back are simply older (or, after
// a take-back, newer) than the current position and are filtered out by the
// bounds of each search. Every candidate is checked against the data before
// it is used, so a stale link or tree node can cost compression but never
// produce a wrong match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/byte_order.h"

namespace zub {

// Zeroed memory for tables: large ones come from the system's zero pages
// (untouched parts cost nothing, and large pages take far fewer faults).
// Free with the block returned.
struct ZeroedBlock {
  void* data = nullptr;
  size_t largeBytes = 0;  // 0: from the heap
};
ZeroedBlock AllocateZeroed(size_t bytes);
void FreeZeroed(const ZeroedBlock& block);

template <typename T>
class ZeroedTable {
 public:
  explicit ZeroedTable(size_t count)
      : block_(AllocateZeroed((count == 0 ? 1 : count) * sizeof(T))), size_(count) {}
  ~ZeroedTable() { FreeZeroed(block_); }
  ZeroedTable(const ZeroedTable&) = delete;
  ZeroedTable& operator=(const ZeroedTable&) = delete;
  void swap(ZeroedTable& other) {
    std::swap(block_, other.block_);
    std::swap(size_, other.size_);
  }
  T* data() { return static_cast<T*>(block_.data); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data()[i]; }

 private:
  ZeroedBlock block_;
  size_t size_;
};

struct LzMatch {
  uint32_t length;
  uint32_t distance;
};

enum class LzFinderMode { Rows, Tree };

struct LzFinderConfig {
  LzFinderMode mode;
  int hashBits;         // number of tree roots, or of rows
  int depth;            // tree nodes visited per search, or entries per row (a power of 2)
  uint32_t niceLength;  // a match this long ends the search
  bool nearTables;      // the 3-byte and 2-byte tables (the fastest levels go without)
  // Table entries are 32-bit offsets from a base that moves on (by whole
  // windows) once positions reach this far past it.
  uint64_t rebaseAfter = 0xF0000000u;
};

class LzMatchFinder {
 public:
  explicit LzMatchFinder(const LzFinderConfig& config);

  // The bytes the searches see: data[0] is the byte at position dataBase,
  // and data holds the bytes up to (not including) dataEnd.
  void SetData(const uint8_t* data, uint64_t dataBase, uint64_t dataEnd) {
    data_ = data;
    dataBase_ = dataBase;
    dataEnd_ = dataEnd;
  }
  // Matches may not reach before this position (start of the usable history).
  void SetLowest(uint64_t lowest) { lowest_ = lowest; }
  // Largest distance a match may have.
  void SetMaxDistance(uint32_t maxDistance) { maxDistance_ = maxDistance; }

  // Matches at pos (up to maxLength bytes) that the format can code, with
  // increasing length, each the nearest found for its length: length 2 only
  // up to distance 256, length 3 below 0x2000, 4 below 0x40000, and no
  // longer than a long match at that distance can be. Returns their count
  // (at most kMaxMatches). Inserts pos.
  int All(uint64_t pos, uint32_t maxLength, LzMatch* out);
  // Warms the caches for a later search at pos: the hash slot; with
  // `root`, also the links and data of the node the slot names (the slot
  // should have been warmed some positions before).
  void Prefetch(uint64_t pos, bool root) {
    if (pos + 4 > dataEnd_) return;
    const uint8_t* cur = data_ + (pos - dataBase_);
    const uint32_t h4 = Hash4(cur);
    if (!root) {
      __builtin_prefetch(&head4_[h4]);
      return;
    }
    const uint32_t node = head4_[h4];
    if (node == 0 || mode_ != LzFinderMode::Tree) return;
    __builtin_prefetch(&chain_[2 * size_t{node & chainMask_}]);
    const uint64_t at = node + tableBase_;
    if (at >= dataBase_ && at < dataEnd_) __builtin_prefetch(data_ + (at - dataBase_));
  }
  // Inserts pos without searching.
  void Insert(uint64_t pos);
  // Forgets every position.
  void Clear();

  static constexpr int kMaxMatches = 64;

  // Length of the common prefix of a and b, at most limit; both must have
  // 8 readable bytes of slack past limit.
  static uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    // The data buffer carries slack past its end, so whole words may be read.
    uint32_t n = 0;
    while (n < limit) {
      const uint64_t x = LoadLE64(a + n);
      const uint64_t y = LoadLE64(b + n);
      if (x != y) {
        n += static_cast<uint32_t>(__builtin_ctzll(x ^ y)) >> 3;
        return n < limit ? n : limit;
      }
      n += 8;
    }
    return limit;
  }

 private:
  uint32_t Rel(uint64_t pos);
  uint32_t Hash4(const uint8_t* p) const;
  uint32_t Hash3(const uint8_t* p) const;
  void RowInsert(uint32_t rel, uint32_t hash, uint32_t key);
  // Makes rel the root of its hash's tree; stores in found the nodes passed
  // whose common prefix with rel grew (at most kMaxMatches), returns their count.
  int TreeInsert(uint32_t rel, const uint8_t* cur, uint32_t hash, uint32_t relLow,
                 uint32_t lengthLimit, uint32_t* found);
  uint32_t RelLow(uint64_t pos) const;
  void Rebase(uint64_t pos);
  void GrowChain(uint32_t rel);

  const uint8_t* data_ = nullptr;
  uint64_t dataBase_ = 0;
  uint64_t dataEnd_ = 0;
  uint64_t lowest_ = 0;
  uint32_t maxDistance_ = 0;

  // Table entries hold pos - tableBase_; 0 is empty (and below every valid
  // position, since lowest_ is always above tableBase_).
  uint64_t tableBase_ = 0;
  LzFinderMode mode_;
  bool near_;
  uint64_t rebaseAfter_;
  int hashShift_;
  int depth_;
  uint32_t nice_;
  ZeroedTable<uint32_t> head4_;   // tree roots, or rows: positions then keys
  ZeroedTable<uint8_t> rowHead_;  // newest entry of each row (rows of 2^n ways)
  ZeroedTable<uint32_t> head3_;
  ZeroedTable<uint32_t> head2_;
  // The smaller and the bigger subtree of each position, indexed by
  // position modulo their count, which grows with the history in use up to
  // the window size (small inputs need no 32 MiB of links).
  ZeroedTable<uint32_t> chain_;
  uint32_t chainMask_;
};

}  // namespace zub
