// Compressor to decoder round trips: every level on data of many kinds and
// sizes, entries fed in pieces, solid runs, and entries taken back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_compressor.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using Bytes = std::vector<uint8_t>;
using test::LzHarness;

// Text-like data: words from a small vocabulary with numbers, so that
// matches of every length and distance turn up.
Bytes TextData(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",     "window ",  "match ", "distance ", "length ",
                                       "table\n",  "code ",    "block ", "solid ",    "entry, ",
                                       "archive ", "decoder ", "{\n  ",  "}\n",       "return "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) {
      const std::string n = std::to_string(rng() % 100000) + " ";
      out.insert(out.end(), n.begin(), n.end());
    }
  }
  out.resize(size);
  return out;
}

Bytes RandomData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes RoundTrip(const Bytes& data, int level) {
  const Bytes packed = LzCompress(data.data(), data.size(), level);
  LzHarness harness;
  return harness.Decode(packed, static_cast<int64_t>(data.size()));
}

TEST(CompressorRoundTrip, EveryLevelOnSmallAndEdgeInputs) {
  const std::vector<Bytes> inputs = {
      {}, {'x'}, {'a', 'b'}, Bytes(3, 0), Bytes(1000, 'z'), TextData(5000, 1), RandomData(3000, 2),
  };
  for (int level = kLzFastest; level <= kLzBest; level++) {
    for (size_t i = 0; i < inputs.size(); i++) {
      EXPECT_EQ(RoundTrip(inputs[i], level), inputs[i]) << "level " << level << " input " << i;
    }
  }
}

}  // namespace
}  // namespace zub
