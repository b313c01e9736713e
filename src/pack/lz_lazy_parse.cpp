// The lazy parse of levels 1 to 4: at each position the match (or old
// distance, or repeat of the last match) that saves most against literals
// at the current prices; lazily, a better choice one position on wins and
// the position is coded as a literal.
#include <algorithm>

#include "pack/lz_compressor.h"

namespace zub {
namespace {

struct Choice {
  LzToken token;
  int32_t gain;  // bits saved against literals, in 1/16 bit
  uint32_t length;
};

}  // namespace

uint64_t LzCompressor::ParseLazy(uint64_t start, uint64_t end) {
  const LzPrices& prices = *prices_;
  const int32_t literal = static_cast<int32_t>(prices.averageLiteral);
  const uint64_t lowestReach = LowestReach();
  LzMatch found[LzMatchFinder::kMaxMatches];

  auto best = [&](uint64_t p) {
    Choice choice{LzToken::Literal(buffer_[p - bufBase_]), 0, 1};
    while (inserted_ < p) finder_.Insert(inserted_++);
    const uint8_t* cur = buffer_.data() + (p - bufBase_);
    const uint32_t maxLength =
        static_cast<uint32_t>(std::min<uint64_t>(kMaxLongMatch, dataEnd_ - p));
    auto consider = [&](const LzToken& t, uint32_t length, uint32_t price) {
      const int32_t gain = static_cast<int32_t>(length) * literal - static_cast<int32_t>(price);
      if (gain > choice.gain) choice = {t, gain, length};
    };
    for (uint32_t r = 0; r < 4; r++) {
      const uint32_t d = state_.reps[r];
      // The first two bytes settle most candidates before a full compare.
      if (d == 0 || d > p - lowestReach || cur[0] != cur[-int64_t{d}] ||
          cur[1] != cur[1 - int64_t{d}] || maxLength < 2) {
        continue;
      }
      const uint32_t len =
          LzMatchFinder::MatchLength(cur, cur - d, std::min(kMaxOldMatch, maxLength));
      consider(LzToken::OldDistance(r, len), len,
               prices.table[kMainTable][kSymOldDistance + r] + prices.oldLength[len]);
      const uint32_t last = state_.lastLength;
      if (r == 0 && last >= 2 && last <= len) {
        consider(LzToken::RepeatLast(), last, prices.table[kMainTable][kSymRepeatLast]);
      }
    }
    const int n = finder_.All(p, maxLength, found);
    inserted_ = p + 1;
    for (int i = 0; i < n; i++) {
      const uint32_t len = found[i].length, d = found[i].distance;
      if (len == kShortMatchLength) {
        consider(LzToken::ShortMatch(d), len, prices.shortMatch[d]);
      } else {
        consider(LzToken::LongMatch(len, d), len, prices.Long(len, d, prices.Distance(d)));
      }
    }
    return choice;
  };

  uint64_t p = start;
  while (p < end) {
    Choice c = best(p);
    if (c.token.kind == LzTokenKind::Literal) {
      PushToken(c.token);
      p++;
      continue;
    }
    if (settings_.lazy) {
      while (p + 1 < end && c.length < settings_.maxLazy) {
        const Choice next = best(p + 1);
        if (next.gain <= c.gain) break;
        PushToken(LzToken::Literal(buffer_[p - bufBase_]));
        p++;
        c = next;
      }
    }
    PushToken(c.token);
    const uint32_t length = c.length;
    if (length > settings_.insertLimit) inserted_ = std::max(inserted_, p + length);
    p += length;
  }
  return p;  // the last match may reach past end
}

}  // namespace zub
