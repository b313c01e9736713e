/*
 * Turns a level into its match-finder configuration and parse settings; the level is first clamped
 * to kLzFastest..kLzBest, so 0 gets level 1's settings and 9 gets level 5's.
 */
#include "pack/lz_levels.h"

#include <algorithm>

namespace zub {

LzLevelSettings LevelSettings(int level) {
  switch (std::clamp(level, kLzFastest, kLzBest)) {
    case 1:
      return {{LzFinderMode::Rows, 14, 4, 32, false}, false, false, 0, 16};
    case 2:
      return {{LzFinderMode::Rows, 14, 4, 24, false}, false, true, 8, 16};
    case 3:
      return {{LzFinderMode::Rows, 15, 8, 48, false}, false, true, 16, 16};
    case 4:
      return {{LzFinderMode::Tree, 20, 16, 258, true}, false, true, 258, 260};
    default:
      return {{LzFinderMode::Tree, 20, 32, 258, true}, true, true, 258, 260};
  }
}

}  // namespace zub
