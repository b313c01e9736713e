// Property: whatever the input, level, piece size and solid sequence, the
// decoder reads back exactly what was compressed. Inputs are built from
// seeded random runs, copies from earlier data (near and far, overlapping),
// text and noise.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/compress_data.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::Bytes;
using test::LzHarness;

Bytes MixedData(std::mt19937& rng, size_t size) {
  Bytes out;
  while (out.size() < size) {
    const uint32_t kind = rng() % 5;
    const size_t n = 1 + rng() % 600;
    if (kind == 0) {
      out.insert(out.end(), n, static_cast<uint8_t>(rng()));
    } else if (kind == 1 && !out.empty()) {
      const size_t distance = 1 + rng() % std::min<size_t>(out.size(), rng() % 2 ? 64 : 200000);
      for (size_t i = 0; i < n; i++) out.push_back(out[out.size() - distance]);
    } else if (kind == 2) {
      const Bytes t = test::TextData(n, rng());
      out.insert(out.end(), t.begin(), t.end());
    } else {
      for (size_t i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>(rng() % (kind == 3 ? 4 : 256)));
    }
  }
  out.resize(size);
  return out;
}

TEST(CompressorProperty, RandomInputsRoundTrip) {
  for (uint32_t seed = 1; seed <= 30; seed++) {
    std::mt19937 rng(seed);
    const int level = 1 + static_cast<int>(rng() % 5);
    test::Packer packer(level);
    LzHarness h;
    const int entries = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < entries; e++) {
      const Bytes data = MixedData(rng, rng() % 3 == 0 ? rng() % 50 : rng() % 150000);
      const bool solid = e > 0 && rng() % 3 != 0;
      const size_t piece = 1 + rng() % 70000;
      if (rng() % 6 == 0) {
        packer.Dropped(data, solid);
        continue;
      }
      const Bytes packed = packer.Entry(data, solid, piece);
      ASSERT_EQ(h.Decode(packed, static_cast<int64_t>(data.size()), solid), data)
          << "seed " << seed << " level " << level << " entry " << e;
    }
  }
}

}  // namespace
}  // namespace zub
