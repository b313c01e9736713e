#include "unpack/huffman_table.h"

#include <cassert>

#include "common/heap.h"
#include "common/messages.h"

namespace zub {
namespace {

constexpr uint32_t kQuickSize = 1u << HuffmanTable::kQuickBits;
constexpr uint32_t kSubSize = 1u << HuffmanTable::kSubBits;
constexpr uint32_t kSlotShift = 16 - HuffmanTable::kQuickBits;

// Second-level tables a table can need: one per quick slot whose patterns
// do not all decode alike. Such a slot holds a code longer than kQuickBits
// (codes of one length are aligned to their size, so such a code lies in
// one slot), or the one pattern past every code where the search's index
// passes the symbol count; so at most one per symbol, and one more.
constexpr uint32_t EntriesFor(int maxSymbols) {
  return kQuickSize + kSubSize * (static_cast<uint32_t>(maxSymbols) + 1);
}
static_assert(EntriesFor(HuffmanTable::kMaxSymbols) <= 0xFFFF,
              "second-level indexes must fit the pointer field");

}  // namespace

HuffmanTable::HuffmanTable(int maxSymbols) : maxSymbols_(maxSymbols) {
  entries_ = static_cast<uint32_t*>(MemAlloc(EntriesFor(maxSymbols) * sizeof(uint32_t)));
  if (entries_ == nullptr) FailMemory();
  // An empty table decodes every pattern as symbol 0 in 15 bits, as the
  // search over all-zero lengths does.
  for (uint32_t i = 0; i < kQuickSize; i++) entries_[i] = kMaxCodeLength;
}

HuffmanTable::~HuffmanTable() {
  MemFree(entries_);
}

void HuffmanTable::BuildTable(const uint8_t* lengths, int count, const uint32_t* payloads) {
  assert(count <= maxSymbols_);
  uint32_t lenCount[16] = {};
  for (int i = 0; i < count; i++) sortedSymbols[i] = 0;
  for (int i = 0; i < count; i++) lenCount[lengths[i] & 15]++;
  lenCount[0] = 0;
  codeLimit[0] = 0;
  firstIndex[0] = 0;

  uint32_t code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + lenCount[len]) * 2;
    const uint32_t limit = code << (15 - len);
    codeLimit[len] = limit > 0xFFFF ? 0xFFFF : limit;
    firstIndex[len] = firstIndex[len - 1] + lenCount[len - 1];
  }

  uint32_t nextIndex[16];
  for (int len = 0; len < 16; len++) nextIndex[len] = firstIndex[len];
  for (int i = 0; i < count; i++) {
    const int len = lengths[i] & 15;
    if (len != 0) sortedSymbols[nextIndex[len]++] = static_cast<uint16_t>(i);
  }
  symbolCount = static_cast<uint32_t>(count);

  auto entryOf = [&](uint32_t bits, uint32_t len) {
    const uint32_t symbol = SymbolOf(bits, len);
    return (payloads != nullptr ? payloads[symbol] : symbol << kValueShift) | len;
  };

  // The limits of lengths up to kQuickBits are multiples of 2^(16 - length)
  // (or the cap, above every pattern), so when the first pattern of a slot
  // has such a length, all patterns of the slot have it, and the same
  // symbol: one entry serves the slot, and the 2^(kQuickBits - length)
  // aligned slots of the code.
  uint32_t slot = 0;
  for (uint32_t len = 1; len <= static_cast<uint32_t>(kQuickBits); len++) {
    // Slots whose first pattern lies below the limit of this length (and at
    // or above the limit of the one before, by the order of the walk).
    uint32_t end = (codeLimit[len] + (1u << kSlotShift) - 1) >> kSlotShift;
    if (end > kQuickSize) end = kQuickSize;
    const uint32_t span = 1u << (kQuickBits - len);
    while (slot < end) {
      const uint32_t entry = entryOf(slot << kSlotShift, len);
      const uint32_t stop = (slot + span) & ~(span - 1);
      for (; slot < stop && slot < end; slot++) entries_[slot] = entry;
    }
  }
  // The other slots: one entry when every pattern decodes alike (past every
  // code, say), else a second-level table over the next kSubBits bits,
  // which with the slot's bits settle every length up to 15. The patterns
  // come in increasing order, so the search's length only grows.
  uint32_t next = kQuickSize;
  uint32_t len = kQuickBits + 1;
  [[maybe_unused]] const uint32_t used = firstIndex[kMaxCodeLength] + lenCount[kMaxCodeLength];
  for (; slot < kQuickSize; slot++) {
    const uint32_t first = slot << kSlotShift;
    if (first >= codeLimit[kMaxCodeLength]) {
      // Past every code (an incomplete set): 15 bits, and the symbol by
      // the search's index, which starts at the used symbols; those up to
      // the symbol count are zeros, those past it sortedSymbols[0]. The
      // slot decodes alike unless its indexes cross the count.
      const uint32_t index = firstIndex[kMaxCodeLength] +
                             ((first - codeLimit[kMaxCodeLength - 1]) >> (16 - kMaxCodeLength));
      assert(index >= used);
      if (index >= symbolCount || index + kSubSize <= symbolCount) {
        entries_[slot] = entryOf(first, kMaxCodeLength);
        continue;
      }
    }
    uint32_t sub[kSubSize];
    bool alike = true;
    for (uint32_t k = 0; k < kSubSize; k++) {
      const uint32_t bits = first | (k << 1);
      while (len < kMaxCodeLength && bits >= codeLimit[len]) len++;
      sub[k] = entryOf(bits, len);
      alike = alike && sub[k] == sub[0];
    }
    if (alike) {
      entries_[slot] = sub[0];
      continue;
    }
    assert(next + kSubSize <= EntriesFor(maxSymbols_));
    entries_[slot] = next << kValueShift;
    for (uint32_t k = 0; k < kSubSize; k++) entries_[next + k] = sub[k];
    next += kSubSize;
  }
}

uint32_t HuffmanTable::SymbolOf(uint32_t bits, uint32_t length) const {
  bits &= 0xFFFE;
  uint32_t index = firstIndex[length] + ((bits - codeLimit[length - 1]) >> (16 - length));
  if (index >= symbolCount) index = 0;
  return sortedSymbols[index];
}

}  // namespace zub
