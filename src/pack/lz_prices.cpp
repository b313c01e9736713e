#include "pack/lz_prices.h"

#include <algorithm>
#include <cmath>

namespace zub {
namespace {

struct PriceSink {
  const LzPrices& prices;
  uint32_t total = 0;
  void Symbol(int table, uint32_t symbol) { total += prices.table[table][symbol]; }
  void Bits(uint32_t, uint32_t count) { total += count * LzPrices::kScale; }
};

}  // namespace

LzPrices::LzPrices() {
  // About 8 bits a literal, 6 a distance slot, 4 a low distance, 5 a length.
  const uint8_t flat[kLzTableCount] = {8, 6, 4, 5};
  uint8_t lengths[kTableLengths];
  uint8_t* at = lengths;
  for (int t = 0; t < kLzTableCount; t++) {
    std::fill(at, at + kLzTableSymbols[t], flat[t]);
    at += kLzTableSymbols[t];
  }
  Set(lengths);
}

uint32_t LzPrices::Of(const LzToken& token) const {
  PriceSink sink{*this};
  EncodeToken(token, sink);
  return sink.total;
}

void LzPrices::Set(const uint8_t* lengths) {
  for (int t = 0; t < kLzTableCount; t++) {
    const uint8_t* l = lengths;
    lengths += kLzTableSymbols[t];
    const uint32_t longest = *std::max_element(l, l + kLzTableSymbols[t]);
    // A symbol without a code would get one of about the longest length.
    const uint32_t unused = longest == 0 ? 8 : std::min<uint32_t>(longest + 1, kMaxCodeLength);
    for (int s = 0; s < kLzTableSymbols[t]; s++) table[t][s] = (l[s] != 0 ? l[s] : unused) * kScale;
  }
  double weight = 0, sum = 0;
  for (int s = 0; s < 256; s++) {
    const double p = std::exp2(-static_cast<double>(table[kMainTable][s]) / kScale);
    weight += p;
    sum += p * table[kMainTable][s];
  }
  averageLiteral = static_cast<uint32_t>(sum / weight);
  for (uint32_t len = kMinOldMatch; len <= kMaxOldMatch; len++) {
    oldLength[len] = Of(LzToken::OldDistance(0, len)) - table[kMainTable][kSymOldDistance];
  }
  // At distance 1 a long match adds only the distance slot 0 symbol.
  for (uint32_t coded = 0; coded <= kMaxCodedLength; coded++) {
    longLength[coded] =
        Of(LzToken::LongMatch(coded + LengthFloor(1), 1)) - table[kDistanceTable][0];
  }
  for (uint32_t d = 1; d <= kMaxShortDistance; d++) shortMatch[d] = Of(LzToken::ShortMatch(d));
}

}  // namespace zub
