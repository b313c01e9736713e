#include "common/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zub {
namespace {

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
  std::vector<uint8_t> data(300);
  for (auto& b : data) b = uint8_t(rng());
  for (size_t start = 0; start < 9; start++) {
    for (size_t len : {0, 1, 7, 8, 9, 63, 64, 65, 250}) {
      const uint8_t* p = data.data() + start;
      uint32_t whole = Crc32(p, len);
      EXPECT_EQ(whole, BytewiseCrc(p, len)) << start << "/" << len;
      size_t half = len / 3;
      uint32_t split = ~Crc32Update(Crc32Update(kCrcInit, p, half), p + half, len - half);
      EXPECT_EQ(split, whole);
    }
  }
}

}  // namespace
}  // namespace zub
