#include "unpack/huffman_table.h"

namespace zub {

void HuffmanTable::BuildTable(const uint8_t* lengths, int count) {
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

  // The limits of lengths up to kQuickBits are multiples of 2^(16 - length)
  // (or the cap, above every masked pattern), so when the first pattern of
  // a leading-bits slot has such a length, all patterns of the slot have it,
  // and the same symbol. Other slots need the search.
  constexpr uint32_t kSlotShift = 16 - kQuickBits;
  constexpr uint32_t kSlotCount = 1u << kQuickBits;
  uint32_t slot = 0;
  for (uint32_t len = 1; len <= static_cast<uint32_t>(kQuickBits); len++) {
    // Slots whose first pattern lies below the limit of this length (and at
    // or above the limit of the one before, by the order of the walk).
    const uint32_t end = (codeLimit[len] + (1u << kSlotShift) - 1) >> kSlotShift;
    for (; slot < end && slot < kSlotCount; slot++) {
      quickTable[slot] = static_cast<uint16_t>((len << 12) | SymbolOf(slot << kSlotShift, len));
    }
  }
  for (; slot < kSlotCount; slot++) quickTable[slot] = 0;
}

uint32_t HuffmanTable::LengthOf(uint32_t bits) const {
  for (uint32_t len = 1; len < 15; len++) {
    if (bits < codeLimit[len]) return len;
  }
  return 15;
}

uint32_t HuffmanTable::SymbolOf(uint32_t bits, uint32_t length) const {
  uint32_t index = firstIndex[length] + ((bits - codeLimit[length - 1]) >> (16 - length));
  if (index >= symbolCount) index = 0;
  return sortedSymbols[index];
}

uint32_t HuffmanTable::DecodeSlow(BitReader& reader, uint32_t bits) const {
  const uint32_t len = LengthOf(bits);
  reader.SkipBits(static_cast<int32_t>(len));
  return SymbolOf(bits, len);
}

}  // namespace zub
