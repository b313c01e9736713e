// Solid runs: entries that continue the decoder's state, entries taken back
// because the packer stores them (the decoder never sees those), and
// non-solid entries in between.
#include <gtest/gtest.h>

#include <vector>

#include "pack/compress_data.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::Bytes;
using test::LzHarness;
using test::Packer;
using test::RandomData;
using test::TextData;

TEST(SolidEntries, LaterEntriesReuseEarlierDataAndDecodeInTurn) {
  const Bytes first = TextData(60000, 1);
  // The second repeats the first with a few changes.
  Bytes second = first;
  for (size_t i = 0; i < second.size(); i += 4999) second[i] = '#';
  const Bytes third = TextData(3000, 2);
  for (int level = kLzFastest; level <= kLzBest; level++) {
    Packer packer(level);
    const Bytes p1 = packer.Entry(first, false);
    const Bytes p2 = packer.Entry(second, true);
    const Bytes p3 = packer.Entry(third, true);
    EXPECT_LT(p2.size(), p1.size() / 10) << "level " << level;

    LzHarness h;
    EXPECT_EQ(h.Decode(p1, first.size(), false), first) << "level " << level;
    EXPECT_EQ(h.Decode(p2, second.size(), true), second) << "level " << level;
    EXPECT_EQ(h.Decode(p3, third.size(), true), third) << "level " << level;
  }
}

TEST(SolidEntries, ManySmallFiles) {
  Packer packer(3);
  LzHarness h;
  std::vector<Bytes> files;
  for (uint32_t i = 0; i < 300; i++) files.push_back(TextData(i * 37 % 900, i));
  std::vector<Bytes> packed;
  for (size_t i = 0; i < files.size(); i++) packed.push_back(packer.Entry(files[i], i > 0));
  for (size_t i = 0; i < files.size(); i++) {
    ASSERT_EQ(h.Decode(packed[i], files[i].size(), i > 0), files[i]) << "file " << i;
  }
}

// The packer stores an entry that did not shrink; the decoder skips it, so
// the next solid entry must be coded against the state before it.
TEST(SolidEntries, DroppedEntriesLeaveTheStateAsBefore) {
  const Bytes a = TextData(50000, 3);
  const Bytes stored = RandomData(70000, 4);
  Bytes b = TextData(20000, 5);
  b.insert(b.end(), a.begin(), a.begin() + 30000);  // reaches back over the stored one
  for (int level : {1, 4, 5}) {
    Packer packer(level);
    const Bytes pa = packer.Entry(a, false);
    packer.Dropped(stored, true);
    const Bytes pb = packer.Entry(b, true);
    LzHarness h;
    EXPECT_EQ(h.Decode(pa, a.size(), false), a) << "level " << level;
    EXPECT_EQ(h.Decode(pb, b.size(), true), b) << "level " << level;
  }
}

// A dropped entry longer than the input buffer's slack makes the history
// before it slide out of the buffer; it must come back.
TEST(SolidEntries, DroppedEntryLongerThanTheBuffer) {
  const Bytes a = TextData(1024 * 1024, 6);
  const Bytes stored = RandomData(7 * 1024 * 1024 + 500000, 7);
  Bytes b(a.end() - 300000, a.end());
  const Bytes tail = TextData(1000, 8);
  b.insert(b.end(), tail.begin(), tail.end());
  Packer packer(1);
  const Bytes pa = packer.Entry(a, false);
  packer.Dropped(stored, true);
  const Bytes pb = packer.Entry(b, true);
  EXPECT_LT(pb.size(), b.size() / 20);
  LzHarness h;
  EXPECT_EQ(h.Decode(pa, a.size(), false), a);
  EXPECT_EQ(h.Decode(pb, b.size(), true), b);
}

TEST(SolidEntries, DroppedFirstEntryAndNonSolidRestarts) {
  const Bytes a = TextData(40000, 9);
  Packer packer(2);
  packer.Dropped(a, false);  // first entry stored: the decoder starts fresh
  const Bytes p1 = packer.Entry(a, true);
  const Bytes p2 = packer.Entry(a, false);  // a non-solid entry forgets a
  const Bytes p3 = packer.Entry(a, true);
  EXPECT_GT(p2.size(), p3.size() * 10);
  LzHarness h;
  EXPECT_EQ(h.Decode(p1, a.size(), true), a);
  EXPECT_EQ(h.Decode(p2, a.size(), false), a);
  EXPECT_EQ(h.Decode(p3, a.size(), true), a);
}

}  // namespace
}  // namespace zub
