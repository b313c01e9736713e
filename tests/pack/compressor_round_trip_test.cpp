// Compressor to decoder round trips: every level on inputs of many kinds and
// sizes, including the window, chunk and buffer limits, and the symbols the
// parse may pick (far matches, low-distance repeats, short matches).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pack/compress_data.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::Bytes;
using test::LzHarness;
using test::RandomData;
using test::TextData;

Bytes Decoded(const Bytes& packed, size_t size) {
  LzHarness harness;
  return harness.Decode(packed, static_cast<int64_t>(size));
}

TEST(CompressorRoundTrip, EveryLevelOnSmallAndEdgeInputs) {
  Bytes pattern;
  for (int i = 0; i < 3000; i++) pattern.push_back(static_cast<uint8_t>(i % 7 == 0 ? i : 'a'));
  const std::vector<Bytes> inputs = {
      {},
      {'x'},
      {'a', 'b'},
      Bytes(3, 0),
      Bytes(1000, 'z'),
      pattern,
      TextData(5000, 1),
      RandomData(3000, 2),
  };
  for (int level = kLzFastest; level <= kLzBest; level++) {
    for (size_t i = 0; i < inputs.size(); i++) {
      const Bytes packed = LzCompress(inputs[i].data(), inputs[i].size(), level);
      EXPECT_EQ(Decoded(packed, inputs[i].size()), inputs[i])
          << "level " << level << " input " << i;
    }
  }
}

TEST(CompressorRoundTrip, TextShrinksAtEveryLevelAndMoreAtTheBest) {
  const Bytes text = TextData(200000, 7);
  size_t fastest = 0, best = 0;
  for (int level = kLzFastest; level <= kLzBest; level++) {
    const Bytes packed = LzCompress(text.data(), text.size(), level);
    ASSERT_EQ(Decoded(packed, text.size()), text) << "level " << level;
    EXPECT_LT(packed.size(), text.size() / 3) << "level " << level;
    if (level == kLzFastest) fastest = packed.size();
    if (level == kLzBest) best = packed.size();
  }
  EXPECT_LT(best, fastest);
}

TEST(CompressorRoundTrip, RandomDataGrowsOnlyByTheCodingOverhead) {
  const Bytes data = RandomData(300000, 3);
  for (int level : {1, 3, 5}) {
    const Bytes packed = LzCompress(data.data(), data.size(), level);
    ASSERT_EQ(Decoded(packed, data.size()), data) << "level " << level;
    EXPECT_LT(packed.size(), data.size() + data.size() / 100) << "level " << level;
  }
}

// Sizes next to the parse chunk (256 KiB) and the point where the input
// buffer first slides (4 MiB of window plus 4 MiB of slack).
TEST(CompressorRoundTrip, SizesAroundChunkAndBufferLimits) {
  const size_t chunk = 256 * 1024;
  for (size_t size : {chunk - 1, chunk, chunk + 263, chunk + 264, chunk + 265, 2 * chunk + 1}) {
    const Bytes text = TextData(size, static_cast<uint32_t>(size));
    const int level = size % 2 == 0 ? 2 : 5;  // lazy and optimal parses end chunks differently
    const Bytes packed = LzCompress(text.data(), text.size(), level);
    ASSERT_EQ(Decoded(packed, size), text) << "size " << size << " level " << level;
  }
  // Past the first slide, with text repeating from before it.
  Bytes big = RandomData(8 * 1024 * 1024 + 5000, 9);
  const Bytes text = TextData(600000, 10);
  std::copy(text.begin(), text.end(), big.begin() + 3 * 1024 * 1024);
  std::copy(text.begin(), text.end(), big.end() - text.size());
  const Bytes packed = LzCompress(big.data(), big.size(), 1);
  ASSERT_EQ(Decoded(packed, big.size()), big);
  EXPECT_LT(packed.size(), big.size() - text.size() / 2);
}

// A block repeated just inside the window is found there (by a chain
// level: the row levels keep only the latest positions of each hash, which
// four megabytes of noise push out); one repeated just outside it must not
// be referenced, as the decoder's window no longer holds it.
TEST(CompressorRoundTrip, FarMatchesStayInsideTheWindow) {
  const size_t window = 4 * 1024 * 1024;
  const Bytes block = RandomData(200000, 11);
  for (size_t gap : {window - block.size() - 64, window - block.size() + 64}) {
    Bytes data = block;
    const Bytes filler = RandomData(gap, 12);
    data.insert(data.end(), filler.begin(), filler.end());
    data.insert(data.end(), block.begin(), block.end());
    const Bytes packed = LzCompress(data.data(), data.size(), 4);
    ASSERT_EQ(Decoded(packed, data.size()), data) << "gap " << gap;
    if (gap + block.size() < window) {
      EXPECT_LT(packed.size(), data.size() - block.size() / 2);
    } else {
      EXPECT_GT(packed.size(), data.size() - block.size() / 2);
    }
  }
}

// Records copied from earlier records a multiple of 32 bytes back: far
// distances whose low four bits are all the same (the low-distance repeat),
// mixed with near copies and changed bytes.
TEST(CompressorRoundTrip, AlignedRecordsWithRepeatedLowDistanceBits) {
  std::mt19937 rng(13);
  Bytes data = RandomData(32 * 64, 14);
  while (data.size() < 400000) {
    const size_t records = data.size() / 32;
    const size_t from = (records - 2 - rng() % std::min<size_t>(records - 2, 4000)) * 32;
    for (int i = 0; i < 32; i++) data.push_back(data[from + i]);
    data[data.size() - 1 - rng() % 32] = static_cast<uint8_t>(rng());
  }
  for (int level = kLzFastest; level <= kLzBest; level++) {
    const Bytes packed = LzCompress(data.data(), data.size(), level);
    ASSERT_EQ(Decoded(packed, data.size()), data) << "level " << level;
    EXPECT_LT(packed.size(), data.size() / 2) << "level " << level;
  }
}

// Changing statistics (text, then binary, then text) split blocks, and the
// later tables may be coded as deltas.
TEST(CompressorRoundTrip, DataWhoseStatisticsChange) {
  Bytes data = TextData(150000, 15);
  Bytes binary;
  std::mt19937 rng(16);
  for (int i = 0; i < 150000; i++) binary.push_back(static_cast<uint8_t>(rng() % 16 * 17));
  data.insert(data.end(), binary.begin(), binary.end());
  const Bytes more = TextData(150000, 17);
  data.insert(data.end(), more.begin(), more.end());
  for (int level : {1, 3, 5}) {
    const Bytes packed = LzCompress(data.data(), data.size(), level);
    ASSERT_EQ(Decoded(packed, data.size()), data) << "level " << level;
  }
}

TEST(CompressorRoundTrip, PieceSizesDoNotChangeTheResult) {
  const Bytes text = TextData(700000, 18);
  test::Packer whole(3), bytewise(3);
  const Bytes a = whole.Entry(text, false, text.size());
  const Bytes b = bytewise.Entry(text, false, 4093);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Decoded(b, text.size()), text);
}

}  // namespace
}  // namespace zub
