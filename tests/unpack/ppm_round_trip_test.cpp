// PPMd blocks written by the packer's encoder and read back by the module's
// decoder, over inputs of several kinds, orders and memory sizes.
#include <gtest/gtest.h>

#include "unpack/lz_fixture.h"
#include "unpack/ppm_fixture.h"

namespace zub::test {
namespace {

struct RoundTripCase {
  const char* name;
  std::vector<uint8_t> (*make)(size_t, uint32_t);
  size_t size;
  int order;
  int memoryMiB;
  bool exhausts = false;  // runs the model memory full at least once
};

std::vector<uint8_t> Repetitive(size_t size, uint32_t) {
  return PpmRepetitive(size);
}

TEST(PpmRoundTrip, KindsOrdersAndMemorySizes) {
  const RoundTripCase cases[] = {
      {"text o2", PpmText, 150000, 2, 1},
      {"text o6", PpmText, 150000, 6, 8},
      {"text o16", PpmText, 150000, 16, 16},
      {"text o64", PpmText, 150000, 64, 4},
      {"binary o4", PpmBinary, 150000, 4, 2},
      {"binary o19", PpmBinary, 150000, 19, 32},
      {"random o8", PpmRandom, 150000, 8, 1, true},
      {"random o3", PpmRandom, 100000, 3, 256},
      {"repetitive o6", Repetitive, 300000, 6, 1},
      {"repetitive o64", Repetitive, 300000, 64, 2},
  };
  LzHarness harness;
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> data = c.make(c.size, 7);
    uint32_t restarts = 0;
    const std::vector<uint8_t> packed = PpmEntry(data, c.order, c.memoryMiB, -1, &restarts);
    if (c.exhausts) {
      EXPECT_GT(restarts, 0u);
    }
    const std::vector<uint8_t> out = harness.Decode(packed, static_cast<int64_t>(data.size()));
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
  }
}

}  // namespace
}  // namespace zub::test
