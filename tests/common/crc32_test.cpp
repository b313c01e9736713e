/*
 * Compares Crc32 with a bitwise reference at every start offset from 0 to 16, over lengths near
 * 64, 128 and 144 bytes, and on a one-mebibyte buffer. Crc32Update chained from kCrcInit and then
 * complemented must give the same value as one Crc32 call.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zub {
namespace {

// Reference form: each byte is XORed into the low bits and shifted out one bit at a time, and the
// final complement gives the finished value.
uint32_t BytewiseCrc(const uint8_t* p, size_t n) {
  uint32_t crc = kCrcInit;
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownAnswer) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
}

TEST(Crc32, MatchesBytewiseDefinitionAtEveryAlignmentAndSplit) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(1100);
  for (auto& b : data) b = uint8_t(rng());
  // Long runs take the carry-less folding path where the processor has one:
  // lengths around its 128-byte entry, its 64-byte steps and 16-byte tail.
  for (size_t start = 0; start < 17; start++) {
    for (size_t len :
         {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 129, 143, 144, 191, 192, 250, 1000, 1071, 1080}) {
      const uint8_t* p = data.data() + start;
      uint32_t whole = Crc32(p, len);
      EXPECT_EQ(whole, BytewiseCrc(p, len)) << start << "/" << len;
      // For len 250 the two parts are 83 and 167 bytes; for len 1 the first part is empty.
      size_t half = len / 3;
      uint32_t split = ~Crc32Update(Crc32Update(kCrcInit, p, half), p + half, len - half);
      EXPECT_EQ(split, whole);
    }
  }
}

TEST(Crc32, LongBufferWithAllBitPatterns) {
  std::vector<uint8_t> data(1 << 20);
  std::mt19937 rng(11);
  for (auto& b : data) b = uint8_t(rng());
  data[0] = 0xFF;
  data[data.size() - 1] = 0x00;
  EXPECT_EQ(Crc32(data.data(), data.size()), BytewiseCrc(data.data(), data.size()));
  std::vector<uint8_t> ones(4096, 0xFF);
  EXPECT_EQ(Crc32(ones.data(), ones.size()), BytewiseCrc(ones.data(), ones.size()));
}

}  // namespace
}  // namespace zub
