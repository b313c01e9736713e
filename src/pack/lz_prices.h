// Prices of the compressor's parse: what a symbol, a literal or a whole
// match costs in the current code tables, in 1/16 bit. Symbols without a
// code are priced about as long as the longest code of their table.
#pragma once

#include <cstdint>

#include "pack/lz_token.h"
#include "unpack/lz_format.h"

namespace zub {

struct LzPrices {
  static constexpr uint32_t kScale = 16;  // prices in 1/16 bit

  uint32_t table[kLzTableCount][kLargestAlphabet];
  uint32_t averageLiteral;
  uint32_t oldLength[kMaxOldMatch + 1];        // main symbol not included
  uint32_t longLength[kMaxCodedLength + 1];    // by coded length, main symbol included
  uint32_t shortMatch[kMaxShortDistance + 1];  // by distance

  // Flat lengths to start from before any block has codes.
  LzPrices();
  // From the 404 lengths of a table set.
  void Set(const uint8_t* lengths);
  // The price of a token's symbols and fields.
  uint32_t Of(const LzToken& token) const;

  uint32_t Distance(uint32_t distance) const {
    const uint32_t rest = distance - 1;
    const uint32_t d = DistanceSlot(rest);
    const uint32_t bits = kDistanceSlots.bits[d];
    if (d < kFirstLowCodedSlot) return table[kDistanceTable][d] + bits * kScale;
    return table[kDistanceTable][d] + (bits - kLowDistanceBits) * kScale +
           table[kLowDistanceTable][rest & 15];
  }
  uint32_t Long(uint32_t length, uint32_t distance, uint32_t distancePrice) const {
    return distancePrice + longLength[length - LengthFloor(distance)];
  }
};

}  // namespace zub
