// The `auto` method switching between LZ and PPMd inside an entry and from
// one solid entry to the next: whatever the switches, the decoder gives
// back the data, and each method's state stays in step with the decoder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "pack/compress_data.h"
#include "pack/entry_compressor.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::Bytes;
using test::LzHarness;
using test::RandomData;
using test::TextData;

// Data LZ codes far better than PPMd: random blocks, each repeated a few
// times with small changes.
Bytes RepeatedBlocks(size_t size, uint32_t seed) {
  Bytes out;
  uint32_t n = 0;
  while (out.size() < size) {
    Bytes block = RandomData(4096, seed + n++);
    for (int copy = 0; copy < 4 && out.size() < size; copy++) {
      block[(copy * 997) % block.size()] ^= 0x5A;
      out.insert(out.end(), block.begin(), block.end());
    }
  }
  out.resize(size);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The packer's method choice, fed in pieces of kPiece.
constexpr size_t kPiece = 300000;
struct Driver : test::EntryFeeder<EntryCompressor> {
  explicit Driver(int level, PackMethod method = PackMethod::kAuto)
      : EntryFeeder(level, MethodOptions{method, 0, 0}) {}
};

// The methods are tried again at the start of every stretch: content that
// changes there is coded by the better method for each part.
TEST(MethodSwitch, MixedEntrySwitchesAndDecodes) {
  const Bytes data = Cat({TextData(kSwitchStretch, 1), RepeatedBlocks(kSwitchStretch, 2),
                          TextData(kSwitchStretch, 3), RepeatedBlocks(kSwitchStretch / 2, 4)});
  Driver automatic(3);
  const Bytes packed = automatic.Entry(data, false, kPiece);
  EXPECT_GE(automatic.compressor.switches(), 2u);
  LzHarness h;
  EXPECT_EQ(h.Decode(packed, static_cast<int64_t>(data.size())), data);

  // A non-solid entry owes nothing to the entries packed before it (the
  // packer's threads rely on it), switches or not.
  Driver after(3);
  after.Entry(Cat({RepeatedBlocks(kSwitchStretch, 5), TextData(kSwitchStretch / 2, 6)}), false,
              kPiece);
  EXPECT_EQ(after.Entry(data, false, kPiece), packed);

  // Switching pays: smaller than either method alone.
  Driver lz(3, PackMethod::kLz), ppmd(3, PackMethod::kPpmd);
  const size_t lzSize = lz.Entry(data, false, kPiece).size();
  const size_t ppmdSize = ppmd.Entry(data, false, kPiece).size();
  EXPECT_LT(packed.size(), std::min(lzSize, ppmdSize));
}

// A small entry of its own is coded by the method trial itself: the bytes
// are those of the trial, Choose, BeginEntry, Feed and EndEntry, for data
// either method wins, whatever the compressor coded before.
TEST(MethodSwitch, WholeEntryFromTheTrialIsTheStreamedCoding) {
  const Bytes inputs[] = {
      TextData(300000, 20),     RepeatedBlocks(200000, 21),
      RandomData(70000, 22),    Cat({RepeatedBlocks(60000, 23), TextData(60000, 24)}),
      TextData(512 * 1024, 25), Bytes{'a'}};
  for (int level : {3, 5}) {
    Driver whole(level);
    for (const Bytes& data : inputs) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << data.size() << " bytes");
      Driver streamed(level);
      const Bytes expected = streamed.Entry(data, false, kPiece);
      ASSERT_TRUE(whole.compressor.CodeWhole(data.data(), data.size()));
      Bytes packed;
      whole.Take(packed);
      EXPECT_TRUE(whole.compressor.ok());
      EXPECT_EQ(whole.compressor.EntryPackedSize(), packed.size());
      EXPECT_EQ(whole.compressor.UsesPpmd(), streamed.compressor.UsesPpmd());
      EXPECT_EQ(packed, expected);
      LzHarness h;
      EXPECT_EQ(h.Decode(packed, static_cast<int64_t>(data.size())), data);
    }
  }
  // Where no trial is made, nothing is coded.
  const Bytes text = TextData(1000, 26);
  const std::pair<int, PackMethod> untried[] = {
      {2, PackMethod::kAuto}, {3, PackMethod::kLz}, {3, PackMethod::kPpmd}};
  for (const auto& [level, method] : untried) {
    Driver none(level, method);
    EXPECT_FALSE(none.compressor.CodeWhole(text.data(), text.size()));
    EXPECT_TRUE(none.compressor.Output().empty());
  }
}

// An entry that starts as an executable image is coded with LZ throughout,
// streamed or whole, without trials, even where its content would win them
// for PPMd (the same content without the header goes to PPMd).
TEST(MethodSwitch, ProgramsAreCodedWithLzWithoutTrials) {
  Bytes elf(64, 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::copy(std::begin(ident), std::end(ident), elf.begin());
  elf[18] = 62;  // x86-64
  for (size_t size : {size_t{200000}, 2 * kSwitchStretch + 300000}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    const Bytes text = TextData(size, 40);
    Driver control(3);
    control.Entry(text, false, kPiece);
    ASSERT_TRUE(control.compressor.UsesPpmd());

    const Bytes program = Cat({elf, text});
    Driver lz(3, PackMethod::kLz);
    const Bytes expected = lz.Entry(program, false, kPiece);
    Driver automatic(3);
    EXPECT_TRUE(automatic.Entry(program, false, kPiece) == expected);
    EXPECT_FALSE(automatic.compressor.UsesPpmd());
    EXPECT_EQ(automatic.compressor.switches(), 0u);
    const MethodTrial trial = automatic.compressor.Measure(program.data(), 512 * 1024);
    EXPECT_TRUE(trial.program);
    if (size <= 512 * 1024) {
      Driver whole(3);
      ASSERT_TRUE(whole.compressor.CodeWhole(program.data(), program.size()));
      Bytes packed;
      whole.Take(packed);
      EXPECT_TRUE(packed == expected);
    }
  }
}

// Solid entries alternate between the methods; entries taken back in
// between (stored instead) leave both coders where the decoder is.
TEST(MethodSwitch, SolidEntriesAlternateAndSurviveDroppedEntries) {
  const std::vector<Bytes> files = {TextData(200000, 10),       RepeatedBlocks(150000, 11),
                                    TextData(90000, 12),        TextData(300000, 13),
                                    RepeatedBlocks(70000, 14),  TextData(5000, 15),
                                    RepeatedBlocks(200000, 16), TextData(120000, 17)};
  // Before the entries with these indexes, one is compressed and dropped.
  const std::vector<size_t> dropBefore = {2, 4, 7};
  Driver driver(3);
  std::vector<Bytes> packed;
  for (size_t i = 0; i < files.size(); i++) {
    for (size_t d : dropBefore) {
      if (d == i)
        driver.Dropped(i % 2 ? TextData(80000, 90 + i) : RepeatedBlocks(80000, 90 + i), true, true);
    }
    packed.push_back(driver.Entry(files[i], i > 0, 40000));
  }
  EXPECT_GE(driver.compressor.switches(), 3u);
  LzHarness h;
  for (size_t i = 0; i < files.size(); i++) {
    ASSERT_EQ(h.Decode(packed[i], static_cast<int64_t>(files[i].size()), i > 0), files[i])
        << "entry " << i;
  }
}

}  // namespace
}  // namespace zub
