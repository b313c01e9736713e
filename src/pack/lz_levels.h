// The compressor's levels: which match finder each uses and how its parse
// trades time for size.
//   1      rows, greedy;
//   2, 3   rows, lazy (one position ahead, more candidates at 3);
//   4      binary trees with the near tables, lazy;
//   5      binary trees, the price-based shortest path over whole chunks.
// Their cost on text (C++ headers), against level 3: level 1 takes about
// 0.5 times its time for 10 % more bytes, 2 about 0.6 for 7 % more, 4 about
// 11 times for 15 % fewer, 5 about 19 times for 23 % fewer.
#pragma once

#include <cstdint>

#include "pack/lz_match_finder.h"

namespace zub {

inline constexpr int kLzFastest = 1;
inline constexpr int kLzBest = 5;

struct LzLevelSettings {
  LzFinderConfig finder;
  bool optimal;          // the shortest-path parse instead of the lazy one
  bool lazy;             // try the next position before taking a match
  uint32_t maxLazy;      // matches this long are taken without trying
  uint32_t insertLimit;  // positions inside longer matches are not inserted
};

// Settings of a level, clamped to kLzFastest..kLzBest.
LzLevelSettings LevelSettings(int level);

}  // namespace zub
