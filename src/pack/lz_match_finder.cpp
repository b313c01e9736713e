/*
 * Finds earlier occurrences of the bytes at a window position. Four-byte hashes lead either to
 * rows, small rings of recent positions stored with their first four bytes, or to binary trees
 * whose links live in chain_; two- and three-byte near tables can add short, close candidates.
 * Positions are stored as 32-bit offsets from tableBase_, where 0 means empty. Rel keeps those
 * offsets small by rebasing and grows the tree links as the reach grows. Insert only records a
 * position, while All records it and returns candidates of strictly increasing length.
 */
#include "pack/lz_match_finder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/heap.h"
#include "unpack/lz_format.h"

namespace zub {
namespace {

constexpr int kHash3Bits = 16;
constexpr uint32_t kShortMatchReach = kMaxShortDistance;
// The tree links start with room for 65536 positions, two links each, and GrowChain enlarges them.
constexpr uint32_t kInitialChain = 1 << 16;

}  // namespace

ZeroedBlock AllocateZeroed(size_t bytes) {
  ZeroedBlock block;
  // Tables from this size on are touched all over by hashing; a large page
  // costs one fault where small pages take one each.
  constexpr size_t kLargeBlock = 64 * 1024;
  if (bytes >= kLargeBlock) {
    block.data = LargeAllocZeroed(bytes);
    if (block.data == nullptr) throw std::bad_alloc();
    block.largeBytes = bytes;
    return block;
  }
  block.data = std::calloc(bytes, 1);
  if (block.data == nullptr) throw std::bad_alloc();
  return block;
}

void FreeZeroed(const ZeroedBlock& block) {
  // A nonzero largeBytes marks a block from LargeAllocZeroed, which must go back through LargeFree
  // with the same size.
  if (block.largeBytes != 0) {
    LargeFree(block.data, block.largeBytes);
    return;
  }
  std::free(block.data);
}

// In rows mode each hash owns 2 * depth entries, depth positions followed by their depth keys. Row
// slots are chosen with & (depth - 1), so depth must be a power of two, and rowHead_ holds slots
// as bytes.
LzMatchFinder::LzMatchFinder(const LzFinderConfig& config)
    : mode_(config.mode),
      near_(config.nearTables),
      rebaseAfter_(config.rebaseAfter),
      hashShift_(32 - config.hashBits),
      depth_(config.depth),
      nice_(config.niceLength),
      head4_((size_t{1} << config.hashBits) *
             (config.mode == LzFinderMode::Rows ? 2 * config.depth : 1)),
      rowHead_(config.mode == LzFinderMode::Rows ? size_t{1} << config.hashBits : 0),
      head3_(size_t{1} << kHash3Bits),
      head2_(size_t{1} << 16),
      chain_(2 * kInitialChain),
      chainMask_(kInitialChain - 1) {
  maxDistance_ = kWindowSize - 1;
}

uint32_t LzMatchFinder::Hash4(const uint8_t* p) const {
  // Keeps the top hashBits bits of the product, so the result always indexes rowHead_ and the tree
  // heads.
  return (LoadLE32(p) * 2654435761u) >> hashShift_;
}

uint32_t LzMatchFinder::Hash3(const uint8_t* p) const {
  // Hashes only the low three bytes and keeps the top 16 bits, matching the size of head3_.
  return ((LoadLE32(p) & 0xFFFFFF) * 2246822519u) >> (32 - kHash3Bits);
}

void LzMatchFinder::Rebase(uint64_t pos) {
  // Keep every position a match can still reach; older entries become
  // empty. The base moves by whole windows, so that every position keeps
  // its slot in the tree links.
  const uint64_t shift = (pos - kWindowSize - 1 - tableBase_) & ~uint64_t{kWindowMask};
  auto fix = [shift](ZeroedTable<uint32_t>& table) {
    for (uint32_t& e : table) e = e > shift ? static_cast<uint32_t>(e - shift) : 0;
  };
  if (mode_ == LzFinderMode::Rows) {
    const size_t ways = static_cast<size_t>(depth_);
    // Only the position half of each row is adjusted, because the key half holds data bytes.
    for (size_t row = 0; row < head4_.size(); row += 2 * ways) {
      for (size_t i = row; i < row + ways; i++) {
        head4_[i] = head4_[i] > shift ? static_cast<uint32_t>(head4_[i] - shift) : 0;
      }
    }
  } else {
    fix(head4_);
  }
  fix(head3_);
  fix(head2_);
  fix(chain_);
  tableBase_ += shift;
}

uint32_t LzMatchFinder::Rel(uint64_t pos) {
  // Rebasing before the offset reaches rebaseAfter_ keeps every stored offset within 32 bits.
  if (pos - tableBase_ >= rebaseAfter_) Rebase(pos);
  const uint32_t rel = static_cast<uint32_t>(pos - tableBase_);
  // The tree links are a ring indexed by rel & chainMask_. Once positions back to lowest_ no
  // longer fit, the ring grows, until it covers the whole window.
  if (mode_ == LzFinderMode::Tree && chainMask_ < kWindowMask && pos - lowest_ > chainMask_) {
    GrowChain(rel);
  }
  return rel;
}

void LzMatchFinder::Clear() {
  std::fill(head4_.begin(), head4_.end(), 0);
  std::fill(head3_.begin(), head3_.end(), 0);
  std::fill(head2_.begin(), head2_.end(), 0);
  std::fill(chain_.begin(), chain_.end(), 0);
  std::fill(rowHead_.begin(), rowHead_.end(), 0);
}

void LzMatchFinder::GrowChain(uint32_t rel) {
  const uint32_t oldSize = chainMask_ + 1;
  uint32_t size = oldSize;
  while (size < kWindowSize && size <= 2 * oldSize) size *= 2;
  ZeroedTable<uint32_t> grown(2 * size_t{size});
  const uint32_t mask = size - 1;
  // The links of the last oldSize positions keep their meaning.
  for (uint32_t r = rel > oldSize ? rel - oldSize : 0; r < rel; r++) {
    grown[2 * size_t{r & mask}] = chain_[2 * size_t{r & chainMask_}];
    grown[2 * size_t{r & mask} + 1] = chain_[2 * size_t{r & chainMask_} + 1];
  }
  chain_.swap(grown);
  chainMask_ = mask;
}

void LzMatchFinder::RowInsert(uint32_t rel, uint32_t hash, uint32_t key) {
  // Each row is a ring: rowHead_ points at its newest entry.
  const uint32_t ways = static_cast<uint32_t>(depth_);
  uint32_t* row = head4_.data() + size_t{hash} * 2 * ways;
  // The head moves backwards, so reading forward from it visits the newest entry first. With 4
  // ways and head 0, the new entry goes to slot 3.
  const uint32_t at = (rowHead_[hash] - 1) & (ways - 1);
  rowHead_[hash] = static_cast<uint8_t>(at);
  row[at] = rel;
  row[ways + at] = key;
}

int LzMatchFinder::TreeInsert(uint32_t rel, const uint8_t* cur, uint32_t hash, uint32_t relLow,
                              uint32_t lengthLimit, uint32_t* found) {
  // The hash head is the tree's root. The new position becomes the root, and the old tree is split
  // around cur into its smaller and bigger subtrees.
  uint32_t node = head4_[hash];
  head4_[hash] = rel;
  // Where the next node smaller (bigger) than cur goes, and the prefix that
  // every node on that side shares with cur.
  uint32_t* smaller = &chain_[2 * size_t{rel & chainMask_}];
  uint32_t* bigger = smaller + 1;
  uint32_t smallerLength = 0, biggerLength = 0, best = 0;
  int n = 0;
  for (int left = depth_;; left--) {
    // The walk ends at the depth limit, on a node out of reach, or on a node whose ring slot may
    // have been reused. Zeroing both open links cuts off what lies below.
    if (left == 0 || node < relLow || node >= rel || rel - node > chainMask_) {
      *smaller = *bigger = 0;
      return n;
    }
    uint32_t* pair = &chain_[2 * size_t{node & chainMask_}];
    const uint8_t* from = data_ + (node + tableBase_ - dataBase_);
    // Every node on a side shares that side's prefix with cur, so the smaller of the two prefixes
    // is known to match and is not compared again.
    uint32_t len = std::min(smallerLength, biggerLength);
    len += MatchLength(cur + len, from + len, lengthLimit - len);
    if (len > best) {
      best = len;
      if (n < kMaxMatches) found[n++] = node;
    }
    if (len >= lengthLimit) {
      // Equal as far as the tree looks: node's subtrees become rel's.
      *smaller = pair[0];
      *bigger = pair[1];
      return n;
    }
    if (from[len] < cur[len]) {
      *smaller = node;
      smaller = &pair[1];
      node = pair[1];
      smallerLength = len;
    } else {
      *bigger = node;
      bigger = &pair[0];
      node = pair[0];
      biggerLength = len;
    }
  }
}

uint32_t LzMatchFinder::RelLow(uint64_t pos) const {
  // The lowest offset a match may start at is the latest of the window reach, lowest_ and
  // dataBase_. It never goes below 1, because 0 marks empty entries.
  uint64_t low = pos > maxDistance_ ? pos - maxDistance_ : 0;
  if (low < lowest_) low = lowest_;
  if (low < dataBase_) low = dataBase_;
  return low > tableBase_ ? static_cast<uint32_t>(low - tableBase_) : 1;
}

void LzMatchFinder::Insert(uint64_t pos) {
  // Four bytes are needed for Hash4, so positions near the data's end are never recorded.
  if (pos + 4 > dataEnd_) return;
  const uint8_t* cur = data_ + (pos - dataBase_);
  const uint32_t rel = Rel(pos);
  const uint32_t h4 = Hash4(cur);
  if (mode_ == LzFinderMode::Rows) {
    RowInsert(rel, h4, LoadLE32(cur));
  } else {
    uint32_t found[kMaxMatches];
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(nice_, dataEnd_ - pos));
    TreeInsert(rel, cur, h4, RelLow(pos), limit, found);
  }
  if (near_) {
    head3_[Hash3(cur)] = rel;
    head2_[LoadLE16(cur)] = rel;
  }
}

int LzMatchFinder::All(uint64_t pos, uint32_t maxLength, LzMatch* out) {
  if (pos + 4 > dataEnd_ || maxLength < 2) return 0;
  const uint8_t* cur = data_ + (pos - dataBase_);
  const uint32_t rel = Rel(pos);
  const uint32_t relLow = RelLow(pos);

  const uint32_t h4 = Hash4(cur);
  // The near tables are read before they are overwritten, so c3 and c2 are earlier positions.
  uint32_t c3 = 0, c2 = 0;
  if (near_) {
    const uint32_t h3 = Hash3(cur);
    const uint32_t h2 = LoadLE16(cur);
    c3 = head3_[h3];
    c2 = head2_[h2];
    head3_[h3] = rel;
    head2_[h2] = rel;
  }

  int count = 0;
  uint32_t best = 1;
  auto consider = [&](uint32_t c, uint32_t reach) {
    const uint32_t d = rel - c;
    if (d > reach) return;
    const uint8_t* from = data_ + (c + tableBase_ - dataBase_);
    // Checking the byte at the current best length first skips candidates that cannot beat best
    // without a full compare.
    if (from[best] != cur[best] && best < maxLength) return;
    uint32_t len = MatchLength(cur, from, maxLength);
    if (len > 2) {
      const uint32_t cap = LengthCap(d);
      if (len > cap) len = cap;
      // Lengths above 2 are capped and floored by distance. A length-2 match counts only within
      // the short-match reach.
      if (len < LengthFloor(d)) return;
    } else if (len < 2 || d > kShortMatchReach) {
      return;
    }
    if (len <= best) return;
    best = len;
    out[count++] = {len, d};
  };

  if (c2 >= relLow && c2 < rel) consider(c2, kShortMatchReach);
  if (c3 >= relLow && c3 < rel && best < maxLength) consider(c3, kLongerMatchDistance1 - 1);
  if (mode_ == LzFinderMode::Tree) {
    // The nodes the walk passes are candidates; each is checked in full.
    uint32_t found[kMaxMatches];
    // Inserting into the tree yields the candidates, and each is then checked in full up to
    // maxLength.
    const int n = TreeInsert(rel, cur, h4, relLow, std::min(nice_, maxLength), found);
    for (int i = 0; i < n && count < kMaxMatches; i++) consider(found[i], maxDistance_);
    return count;
  }
  const uint32_t key = LoadLE32(cur);
  const uint32_t ways = static_cast<uint32_t>(depth_);
  const uint32_t* row = head4_.data() + size_t{h4} * 2 * ways;
  const uint32_t head = rowHead_[h4];
  uint32_t previous = rel;
  for (uint32_t i = 0; i < ways && best < nice_ && best < maxLength; i++) {
    const uint32_t at = (head + i) & (ways - 1);
    const uint32_t c = row[at];
    // Newest first: once out of reach, the rest is older still. Entries
    // ahead of pos were left by data that was taken back.
    if (c >= rel) continue;
    // Offsets must fall as the row is read. A rise means older slots wrapped around, so the scan
    // stops.
    if (c < relLow || c >= previous) break;
    // Comparing the stored key against the four bytes at pos skips hash collisions without reading
    // the window.
    if (row[ways + at] == key) consider(c, maxDistance_);
    previous = c;
  }
  // The position is inserted only after the scan, so the row never offers pos as its own match.
  RowInsert(rel, h4, key);
  return count;
}

}  // namespace zub
