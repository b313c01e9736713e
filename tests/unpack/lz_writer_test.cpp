// The packer's code construction: length-limited code lengths from
// frequencies, canonical codes, and the token writer refusing what the
// decoder could not read back.
#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <stdexcept>
#include <vector>

#include "pack/lz_code_builder.h"
#include "pack/lz_token_writer.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

// Kraft sum of a set of lengths, in units of 2^-32.
uint64_t Kraft(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (uint8_t l : lengths) {
    if (l != 0) sum += uint64_t{1} << (32 - l);
  }
  return sum;
}

uint64_t Cost(const std::vector<uint64_t>& freq, const std::vector<uint8_t>& lengths) {
  uint64_t cost = 0;
  for (size_t i = 0; i < freq.size(); i++) cost += freq[i] * lengths[i];
  return cost;
}

// Cost of an unrestricted Huffman code: the sum of all merged weights.
uint64_t HuffmanCost(const std::vector<uint64_t>& freq) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue;
  for (uint64_t f : freq) {
    if (f != 0) queue.push(f);
  }
  if (queue.size() == 1) return queue.top();
  uint64_t cost = 0;
  while (queue.size() > 1) {
    const uint64_t a = queue.top();
    queue.pop();
    const uint64_t b = queue.top();
    queue.pop();
    cost += a + b;
    queue.push(a + b);
  }
  return cost;
}

TEST(LzCodeBuilderTest, SmallCases) {
  struct Case {
    std::vector<uint64_t> freq;
    std::vector<uint8_t> lengths;
  };
  const Case cases[] = {
      {{}, {}},         {{0, 0, 0}, {0, 0, 0}}, {{0, 7, 0}, {0, 1, 0}},
      {{1, 1}, {1, 1}}, {{1, 1, 2}, {2, 2, 1}}, {{5, 0, 1, 1, 3}, {1, 0, 3, 3, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(LimitedCodeLengths(c.freq), c.lengths);
}

TEST(LzCodeBuilderTest, LimitHoldsAndCodesStayOptimal) {
  // Fibonacci weights would need a 39-bit code without the limit.
  std::vector<uint64_t> fib = {1, 1};
  while (fib.size() < 40) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  const std::vector<uint8_t> limited = LimitedCodeLengths(fib, 15);
  for (uint8_t l : limited) EXPECT_LE(l, 15);
  EXPECT_EQ(Kraft(limited), uint64_t{1} << 32);
  EXPECT_GE(Cost(fib, limited), HuffmanCost(fib));

  // Random alphabets: within the limit, complete, never better than an
  // unrestricted code, and equal to it when the limit is out of reach.
  std::mt19937 rng(3);
  for (int round = 0; round < 50; round++) {
    std::vector<uint64_t> freq(2 + rng() % 300);
    for (auto& f : freq) f = rng() % 5 == 0 ? 0 : 1 + rng() % 1000;
    freq[0] = freq[1] = 1;  // at least two symbols
    const std::vector<uint8_t> lengths = LimitedCodeLengths(freq, 15);
    for (uint8_t l : lengths) ASSERT_LE(l, 15);
    EXPECT_EQ(Kraft(lengths), uint64_t{1} << 32) << round;
    EXPECT_GE(Cost(freq, lengths), HuffmanCost(freq)) << round;
    EXPECT_EQ(Cost(freq, LimitedCodeLengths(freq, 30)), HuffmanCost(freq)) << round;
  }
}

TEST(LzCodeBuilderTest, CanonicalCodes) {
  // Shorter codes first; within a length, in symbol order.
  EXPECT_EQ(CanonicalCodes({2, 1, 3, 3}), (std::vector<uint32_t>{0b10, 0b0, 0b110, 0b111}));
  EXPECT_EQ(CanonicalCodes({0, 3, 0, 3, 2}), (std::vector<uint32_t>{0, 0b010, 0, 0b011, 0b00}));
  EXPECT_THROW(CanonicalCodes({1, 1, 1}), std::invalid_argument);
}

TEST(LzTokenWriterTest, RefusesWhatTheDecoderCouldNotReadBack) {
  const LzCodeLengths every = test::EveryCodeLengths();
  LzTokenWriter w;
  EXPECT_THROW(w.Literal('a'), std::logic_error);  // no tables yet

  w.WriteTables(w.LengthsFor({LzToken::Literal('a')}));
  EXPECT_THROW(w.Literal('b'), std::logic_error);  // 'b' has no code

  w.NewTablesMarker();
  w.WriteTables(every);
  EXPECT_THROW(w.ShortMatch(257), std::invalid_argument);
  EXPECT_THROW(w.LongMatch(3, 0x2000), std::invalid_argument);  // shorter than the bonus
  EXPECT_THROW(w.LongMatch(3, kWindowSize + 1), std::invalid_argument);
  EXPECT_THROW(w.OldDistanceMatch(1, 258), std::invalid_argument);
  EXPECT_THROW(w.LongMatch(3, 10, true), std::invalid_argument);  // near: no low bits

  w.LongMatch(3, 37);                                             // low bits 4
  EXPECT_THROW(w.LongMatch(3, 40, true), std::invalid_argument);  // 7 is not 4
  w.LongMatch(3, 53, true);
  EXPECT_THROW(w.LongMatch(3, 40), std::invalid_argument);  // inside the repeat
  EXPECT_EQ(w.LowDistanceRepeatsLeft(), 15);
}

}  // namespace
}  // namespace zub
