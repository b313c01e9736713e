// The match finder on its own: what it reports must not change when its
// tables move to a new base (which happens every few gigabytes of input),
// and every match it reports must be real and codable.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/lz_match_finder.h"

namespace zub {
namespace {

// Bytes from a four-letter alphabet with copies from earlier: many
// positions per hash, deep trees, matches of every length.
std::vector<uint8_t> Data(size_t size) {
  std::mt19937 rng(1);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    if (out.size() > 1000 && rng() % 4 == 0) {
      const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size() - 1, 5000000);
      for (size_t n = 3 + rng() % 40; n > 0; n--) out.push_back(out[from + out.size() % 7]);
    } else {
      out.push_back(static_cast<uint8_t>('a' + rng() % 4));
    }
  }
  out.resize(size);
  return out;
}

TEST(MatchFinder, RebasingTheTablesChangesNoResult) {
  const size_t size = 8 * 1024 * 1024 + 300000;
  std::vector<uint8_t> data = Data(size);
  data.resize(size + 16);  // slack for word-wise compares
  for (LzFinderMode mode : {LzFinderMode::Rows, LzFinderMode::Tree}) {
    LzFinderConfig config{mode, 16, 4, 64, true};
    LzMatchFinder plain(config);
    config.rebaseAfter = 8 * 1024 * 1024 + 4096;  // once, 4 KiB past 8 MiB
    LzMatchFinder rebased(config);
    for (LzMatchFinder* f : {&plain, &rebased}) {
      f->SetData(data.data(), 0, size);
      f->SetLowest(1);
      f->SetMaxDistance(4 * 1024 * 1024 - 1);
    }
    int compared = 0;
    for (uint64_t pos = 1; pos + 300 < size; pos++) {
      if (pos < 8 * 1024 * 1024 || pos % 17 != 0) {
        plain.Insert(pos);
        rebased.Insert(pos);
        continue;
      }
      LzMatch a[LzMatchFinder::kMaxMatches], b[LzMatchFinder::kMaxMatches];
      const int na = plain.All(pos, 260, a);
      const int nb = rebased.All(pos, 260, b);
      ASSERT_EQ(na, nb) << "pos " << pos;
      for (int i = 0; i < na; i++) {
        ASSERT_EQ(a[i].length, b[i].length) << "pos " << pos;
        ASSERT_EQ(a[i].distance, b[i].distance) << "pos " << pos;
        // Real, within the window, and no shorter than a long match at that
        // distance may be (length 2 only near).
        const uint32_t len = a[i].length, d = a[i].distance;
        ASSERT_LE(d, pos - 1);
        ASSERT_EQ(std::vector<uint8_t>(data.begin() + pos, data.begin() + pos + len),
                  std::vector<uint8_t>(data.begin() + (pos - d), data.begin() + (pos - d + len)));
        if (len == 2) {
          ASSERT_LE(d, 256u);
        } else if (d >= 0x2000) {
          ASSERT_GE(len, d >= 0x40000 ? 5u : 4u);
        }
      }
      compared += na;
    }
    EXPECT_GT(compared, 10000);
  }
}

}  // namespace
}  // namespace zub
