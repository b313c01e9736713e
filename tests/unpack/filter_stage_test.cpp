// The filter stage on real LZ streams from the packer's writer: the
// standard filters run natively, machine programs doing the same work,
// chains, blocks that wrap the window or wait for a later entry, filter
// numbers and reuse, and hostile streams that must stay bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "pack/filter_assembler.h"
#include "unpack/filter_fixture.h"

namespace zub {
namespace {

using A = AsmOperand;
using test::FilterStream;
using test::LzHarness;
using test::NewFilter;
using test::StandardCode;

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes rich in call and jump opcodes with small and negative operands.
std::vector<uint8_t> CodeLikeBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; i++) {
    const uint32_t r = rng();
    b[i] = r % 5 == 0 ? 0xE8 : r % 7 == 0 ? 0xE9 : r % 3 == 0 ? 0xFF : static_cast<uint8_t>(r >> 8);
  }
  return b;
}

// The x86 call transform as a machine program (R4 block length, R6 the
// file offset of the block).
std::vector<uint8_t> X86Program() {
  FilterAssembler a;
  const uint32_t kLoop = 5, kPositive = 22, kNext = 26, kEnd = 28;
  a.Op(kOpCompare, A::Reg(4), A::Imm(5));          // 0
  a.Op(kOpJumpIfBelow, A::Imm(kEnd));              // 1
  a.Op(kOpMove, A::Reg(1), A::Reg(4));             // 2
  a.Op(kOpSubtract, A::Reg(1), A::Imm(4));         // 3: R1 = L - 4
  a.Op(kOpMove, A::Reg(0), A::Imm(0));             // 4: pos
  a.Op(kOpCompare, A::Reg(0), A::Reg(1));          // 5
  a.Op(kOpJumpIfAboveOrEqual, A::Imm(kEnd));       // 6
  a.Op(kOpMoveZeroExtend, A::Reg(2), A::Mem(0));   // 7
  a.Op(kOpIncrement, A::Reg(0));                   // 8
  a.Op(kOpCompare, A::Reg(2), A::Imm(0xE8));       // 9
  a.Op(kOpJumpIfNotZero, A::Imm(kLoop));           // 10
  a.Op(kOpMove, A::Reg(3), A::Reg(0));             // 11
  a.Op(kOpAdd, A::Reg(3), A::Reg(6));              // 12: off
  a.Op(kOpMove, A::Reg(2), A::Mem(0));             // 13: a
  a.Op(kOpTest, A::Reg(2), A::Reg(2));             // 14
  a.Op(kOpJumpIfNotSign, A::Imm(kPositive));       // 15
  a.Op(kOpMove, A::Reg(5), A::Reg(2));             // 16
  a.Op(kOpAdd, A::Reg(5), A::Reg(3));              // 17
  a.Op(kOpJumpIfSign, A::Imm(kNext));              // 18
  a.Op(kOpAdd, A::Reg(2), A::Imm(0x1000000));      // 19
  a.Op(kOpMove, A::Mem(0), A::Reg(2));             // 20
  a.Op(kOpJump, A::Imm(kNext));                    // 21
  a.Op(kOpCompare, A::Reg(2), A::Imm(0x1000000));  // 22
  a.Op(kOpJumpIfAboveOrEqual, A::Imm(kNext));      // 23
  a.Op(kOpSubtract, A::Reg(2), A::Reg(3));         // 24
  a.Op(kOpMove, A::Mem(0), A::Reg(2));             // 25
  a.Op(kOpAdd, A::Reg(0), A::Imm(4));              // 26
  a.Op(kOpJump, A::Imm(kLoop));                    // 27
  EXPECT_EQ(a.Here(), kEnd);
  return a.Code();
}

// The delta transform (R0 channels) into the output area at L.
std::vector<uint8_t> DeltaProgram() {
  FilterAssembler a;
  const uint32_t kChannel = 3, kInner = 8, kNextChannel = 18, kEnd = 20;
  a.Op(kOpMove, A::Abs(kMachineGlobal + kGlobalResultStart), A::Reg(4));  // 0
  a.Op(kOpMove, A::Reg(1), A::Imm(0));                                    // 1: source
  a.Op(kOpMove, A::Reg(2), A::Imm(0));                                    // 2: channel
  a.Op(kOpCompare, A::Reg(2), A::Reg(0));                                 // 3
  a.Op(kOpJumpIfAboveOrEqual, A::Imm(kEnd));                              // 4
  a.Op(kOpMove, A::Reg(3), A::Reg(4));                                    // 5
  a.Op(kOpAdd, A::Reg(3), A::Reg(2));                                     // 6: p = L + c
  a.Op(kOpMove, A::Reg(5), A::Imm(0));                                    // 7: prev
  a.Op(kOpMove, A::Reg(6), A::Reg(4));                                    // 8
  a.Op(kOpAdd, A::Reg(6), A::Reg(4));                                     // 9
  a.Op(kOpCompare, A::Reg(3), A::Reg(6));                                 // 10
  a.Op(kOpJumpIfAboveOrEqual, A::Imm(kNextChannel));                      // 11
  a.Op(kOpMoveZeroExtend, A::Reg(6), A::Mem(1));                          // 12
  a.Op(kOpSubtract, A::Reg(5), A::Reg(6));                                // 13
  a.OpB(kOpMove, A::Mem(3), A::Reg(5));                                   // 14
  a.Op(kOpIncrement, A::Reg(1));                                          // 15
  a.Op(kOpAdd, A::Reg(3), A::Reg(0));                                     // 16
  a.Op(kOpJump, A::Imm(kInner));                                          // 17
  a.Op(kOpIncrement, A::Reg(2));                                          // 18
  a.Op(kOpJump, A::Imm(kChannel));                                        // 19
  EXPECT_EQ(a.Here(), kEnd);
  return a.Code();
}

// One entry: prefix, then a filter over block, then suffix.
std::vector<uint8_t> DecodeFiltered(const std::vector<uint8_t>& code,
                                    const std::vector<uint8_t>& prefix,
                                    const std::vector<uint8_t>& block,
                                    const std::vector<uint8_t>& suffix,
                                    std::optional<uint32_t> r0 = {}) {
  FilterStream s;
  s.Bytes(prefix);
  FilterDefinitionFields f = NewFilter(code, static_cast<uint32_t>(block.size()));
  f.registers[0] = r0;
  s.Define(f).Bytes(block).Bytes(suffix);
  LzHarness h;
  return h.Decode(s.Finish(), static_cast<int64_t>(prefix.size() + block.size() + suffix.size()));
}

TEST(FilterStage, X86FiltersNativeAndProgramMatchTheModel) {
  const std::vector<uint8_t> prefix = CodeLikeBytes(37, 1), suffix = CodeLikeBytes(11, 2);
  for (uint32_t size : {0u, 4u, 5u, 9u, 1000u, 70000u}) {
    const std::vector<uint8_t> block = CodeLikeBytes(size, size);
    for (bool jumps : {false, true}) {
      std::vector<uint8_t> model = block;
      test::ModelX86(model, static_cast<uint32_t>(prefix.size()), jumps);
      const std::vector<uint8_t> want = Concat(Concat(prefix, model), suffix);
      const auto code = StandardCode(jumps ? kStdX86CallsJumps : kStdX86Calls);
      EXPECT_EQ(DecodeFiltered(code, prefix, block, suffix), want) << size << " " << jumps;
      if (!jumps) {
        EXPECT_EQ(DecodeFiltered(X86Program(), prefix, block, suffix), want) << size;
      }
    }
  }
}

TEST(FilterStage, X86CallAtTheBlockEdges) {
  const std::vector<uint8_t> call = {0xE8, 0x10, 0, 0, 0};
  const std::vector<uint8_t> code = StandardCode(kStdX86Calls);
  EXPECT_EQ(DecodeFiltered(code, {}, Concat(call, {0}), {}),
            (std::vector<uint8_t>{0xE8, 0x0F, 0, 0, 0, 0}));
  // Four bytes only: the call is not converted.
  const std::vector<uint8_t> four = {0xE8, 0x10, 0, 0};
  EXPECT_EQ(DecodeFiltered(code, {}, four, {}), four);
}

TEST(FilterStage, DeltaNativeAndProgramMatchTheModel) {
  const std::vector<uint8_t> prefix = {9, 8, 7};
  for (uint32_t channels : {1u, 3u, 4u, 7u}) {
    const std::vector<uint8_t> block = CodeLikeBytes(3001, channels);
    const auto want = Concat(prefix, test::ModelDelta(block, channels));
    EXPECT_EQ(DecodeFiltered(StandardCode(kStdDelta), prefix, block, {}, channels), want);
    EXPECT_EQ(DecodeFiltered(DeltaProgram(), prefix, block, {}, channels), want);
  }
  // Channels past the block: each byte is its own channel, and 2^32 - 1
  // channels take no longer than the block.
  const std::vector<uint8_t> block = {1, 2, 3};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DecodeFiltered(StandardCode(kStdDelta), {}, block, {}, 0xFFFFFFFFu),
            (std::vector<uint8_t>{0xFF, 0xFE, 0xFD}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(FilterStage, EscapedBytes) {
  const std::vector<uint8_t> block = {0x02, 0x02, 0x41, 0x02, 0x61};
  EXPECT_EQ(DecodeFiltered(StandardCode(kStdEscapedBytes), {5}, block, {6}),
            (std::vector<uint8_t>{5, 0x02, 0x41, 0x41, 6}));
}

// A bit field of a 16-byte bundle, bit 0 the lowest bit of the first byte.
uint32_t GetBits(const std::vector<uint8_t>& b, size_t at, uint32_t q, uint32_t w) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < w; k++) v |= ((b[at + (q + k) / 8] >> ((q + k) % 8)) & 1u) << k;
  return v;
}
void SetBits(std::vector<uint8_t>& b, size_t at, uint32_t q, uint32_t w, uint32_t v) {
  for (uint32_t k = 0; k < w; k++) {
    uint8_t& byte = b[at + (q + k) / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << ((q + k) % 8));
    byte = static_cast<uint8_t>((v >> k) & 1 ? byte | bit : byte & ~bit);
  }
}

TEST(FilterStage, Ia64BranchTargetsMoveByTheBundleOffset) {
  // Two bundles: the first of template 0x10 (its third slot holds a
  // branch), the second of template 0x12 (second and third slots), then
  // tail bytes the loop does not reach. The file offset 48 makes the first
  // bundle's number 3.
  std::vector<uint8_t> block = CodeLikeBytes(48, 12);
  block[0] = 0x10;
  block[16] = 0x12;
  SetBits(block, 0, 2 * 41 + 5 + 37, 4, 5);
  SetBits(block, 0, 2 * 41 + 5 + 13, 20, 0x12345);
  SetBits(block, 16, 1 * 41 + 5 + 37, 4, 5);
  SetBits(block, 16, 1 * 41 + 5 + 13, 20, 0x00002);
  SetBits(block, 16, 2 * 41 + 5 + 37, 4, 4);  // not a branch opcode: kept
  std::vector<uint8_t> want = block;
  SetBits(want, 0, 2 * 41 + 5 + 13, 20, 0x12342);
  SetBits(want, 16, 1 * 41 + 5 + 13, 20, 0xFFFFE);  // 2 - 4, in 20 bits
  const std::vector<uint8_t> prefix(48, 0x90);
  const auto out = DecodeFiltered(StandardCode(kStdIa64Branches), prefix, block, {});
  ASSERT_EQ(out.size(), 96u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 48, out.end()), want);
  EXPECT_EQ(GetBits(out, 48 + 16, 2 * 41 + 5 + 37, 4), 4u);
}

// Small blocks worked out by hand: the audio predictor's first steps, and
// the image filter's per-channel differences (no row above in a block of
// one row) and its green pass.
TEST(FilterStage, AudioAndImageByHand) {
  EXPECT_EQ(DecodeFiltered(StandardCode(kStdAudio), {}, {1, 2}, {}, 1),
            (std::vector<uint8_t>{0xFF, 0xFD}));
  FilterStream s;
  FilterDefinitionFields f = NewFilter(StandardCode(kStdRgbImage), 6);
  f.registers[0] = 6;  // width 3
  f.registers[1] = 0;
  s.Define(f).Bytes({1, 1, 1, 1, 1, 1});
  LzHarness h;
  EXPECT_EQ(h.Decode(s.Finish(), 6), (std::vector<uint8_t>{0xFE, 0xFF, 0xFE, 0xFC, 0xFE, 0xFC}));
}

// Hostile parameters of the image, audio and branch filters give some
// block of the declared size and no access outside the machine memory
// (the sanitizer build checks the second part).
TEST(FilterStage, HostileParametersStayInsideMemory) {
  const std::vector<uint8_t> block = CodeLikeBytes(3000, 9);
  struct Case {
    uint8_t type;
    uint32_t r0, r1;
  } cases[] = {{kStdRgbImage, 0, 0},           {kStdRgbImage, 2, 0xFFFFFFF0u},
               {kStdRgbImage, 0xFFFFFFFFu, 5}, {kStdRgbImage, 3003, 2997},
               {kStdRgbImage, 12, 1},          {kStdAudio, 0, 0},
               {kStdAudio, 0xFFFFFFFFu, 0},    {kStdAudio, 2, 0},
               {kStdIa64Branches, 0, 0}};
  for (const Case& c : cases) {
    FilterStream s;
    FilterDefinitionFields f = NewFilter(StandardCode(c.type), static_cast<uint32_t>(block.size()));
    f.registers[0] = c.r0;
    f.registers[1] = c.r1;
    f.registers[6] = 0xFFFFFFFFu;
    s.Define(f).Bytes(block);
    LzHarness h;
    EXPECT_EQ(h.Decode(s.Finish(), 3000).size(), 3000u) << int{c.type} << " " << c.r0;
  }
}

TEST(FilterStage, ChainedFiltersRunOnTheFirstResult) {
  const std::vector<uint8_t> block = CodeLikeBytes(500, 4);
  FilterStream s;
  s.Define(NewFilter(StandardCode(kStdX86Calls), 500));
  FilterDefinitionFields delta = NewFilter(StandardCode(kStdDelta), 500);
  delta.number = 2;  // a second filter
  delta.registers[0] = 2;
  s.Define(delta).Bytes(block);
  std::vector<uint8_t> model = block;
  test::ModelX86(model, 0, false);
  LzHarness h;
  EXPECT_EQ(h.Decode(s.Finish(), 500), test::ModelDelta(model, 2));
}

TEST(FilterStage, BlockWrappingTheWindow) {
  // Output up to 60 bytes before the window's end, then a filtered block
  // of 200 bytes across it.
  FilterStream s;
  s.Bytes({0x11});
  uint32_t produced = 1;
  while (produced < kWindowSize - 60) {
    const uint32_t n =
        std::min<uint32_t>(kMaxCodedLength + kMinLongMatch, kWindowSize - 60 - produced);
    if (n < kMinLongMatch) {
      s.Bytes(std::vector<uint8_t>(n, 0x11));
      produced += n;
      continue;
    }
    s.w.LongMatch(n, 1);
    produced += n;
  }
  const std::vector<uint8_t> block = CodeLikeBytes(200, 5);
  s.Define(NewFilter(StandardCode(kStdX86Calls), 200)).Bytes(block);
  std::vector<uint8_t> model = block;
  test::ModelX86(model, produced, false);
  LzHarness h;
  const auto out = h.Decode(s.Finish(), produced + 200);
  ASSERT_EQ(out.size(), produced + 200u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + produced, out.end()), model);
}

TEST(FilterStage, FilterPendingIntoTheNextSolidEntry) {
  const std::vector<uint8_t> first = CodeLikeBytes(10, 6), block = CodeLikeBytes(64, 7);
  FilterStream s;
  s.Bytes(first).Define(NewFilter(StandardCode(kStdX86Calls), 64, 10));
  LzHarness h;
  EXPECT_EQ(h.Decode(s.Finish(), 10), first);
  EXPECT_EQ(h.decoder.filters.PendingCount(), 1u);
  // The next entry: 10 plain bytes, then the block; its file offset counts
  // from the entry's start.
  const std::vector<uint8_t> plain = CodeLikeBytes(10, 8);
  s.Bytes(plain).Bytes(block);
  std::vector<uint8_t> model = block;
  test::ModelX86(model, 10, false);
  EXPECT_EQ(h.Decode(s.Finish(), 74, true), Concat(plain, model));
  EXPECT_EQ(h.decoder.filters.PendingCount(), 0u);
}

// The optional fields of a definition: the block start 258 bytes further
// on, and global data, given with a new filter and again, different, with
// a reuse that brings no code.
TEST(FilterStage, StartPlus258AndGlobalData) {
  FilterAssembler a;  // the block's first byte becomes global data byte 3
  a.OpB(kOpMove, A::Abs(0), A::Abs(kMachineGlobal + kMachineFixedGlobal + 3));
  const std::vector<uint8_t> plain = CodeLikeBytes(300, 12);
  FilterStream s;
  FilterDefinitionFields f = NewFilter(a.Code(), 4, 2);
  f.plus258 = true;
  f.globalData = std::vector<uint8_t>{1, 2, 3, 4, 5};
  s.Define(f).Bytes(plain);
  FilterDefinitionFields again;
  again.length = 4;
  again.globalData = std::vector<uint8_t>{9, 9, 9, 8};
  s.Define(again).Bytes(plain);
  std::vector<uint8_t> want = Concat(plain, plain);
  want[260] = 4;
  want[300] = 8;
  LzHarness h;
  EXPECT_EQ(h.Decode(s.Finish(), want.size()), want);
}

TEST(FilterStage, NumbersReuseAndClearing) {
  const std::vector<uint8_t> a = CodeLikeBytes(40, 10), b = CodeLikeBytes(40, 11);
  FilterStream s;
  FilterDefinitionFields delta = NewFilter(StandardCode(kStdDelta), 40);
  delta.registers[0] = 1;
  s.Define(delta).Bytes(a);
  FilterDefinitionFields x86 = NewFilter(StandardCode(kStdX86Calls), 40);
  x86.number = 2;  // filter 1, new
  s.Define(x86).Bytes(b);
  // Filter 0 again, by number and without a length: its last length and
  // channel count from the registers.
  FilterDefinitionFields again;
  again.number = 1;
  again.registers[0] = 1;
  s.Define(again).Bytes(b);
  LzHarness h;
  std::vector<uint8_t> xb = b;
  test::ModelX86(xb, 40, false);
  EXPECT_EQ(h.Decode(s.Finish(), 120),
            Concat(Concat(test::ModelDelta(a, 1), xb), test::ModelDelta(b, 1)));
  EXPECT_EQ(h.decoder.filters.DefinitionCount(), 2u);

  // Number 0 clears every definition and pending filter: this is a new
  // filter 0, and the delta block before it passes unchanged.
  FilterStream c;
  c.Define(delta).Bytes(a);
  FilterDefinitionFields fresh = NewFilter(StandardCode(kStdX86Calls), 40);
  fresh.number = 0;
  c.Define(fresh).Bytes(b);
  EXPECT_EQ(h.Decode(c.Finish(), 80), Concat(a, xb));
  EXPECT_EQ(h.decoder.filters.DefinitionCount(), 1u);

  // A new definition without a length gets an empty block and writes nothing.
  FilterStream e;
  FilterDefinitionFields empty = NewFilter(StandardCode(kStdX86Calls), 0);
  empty.length.reset();
  e.Define(empty).Bytes(a);
  EXPECT_EQ(h.Decode(e.Finish(), 40), a);
}

TEST(FilterStage, ExhaustedProgramIsDisabled) {
  FilterAssembler loop;
  loop.OpB(kOpNot, A::Mem(0));  // changes the block once per round of six
  for (int i = 0; i < 4; i++) loop.Op(kOpNoOperation);
  loop.Op(kOpJump, A::Imm(0));
  const std::vector<uint8_t> block = {1, 2, 3, 4};
  FilterStream s;
  s.Define(NewFilter(loop.Code(), 4)).Bytes(block);
  FilterDefinitionFields again;
  again.length = 4;
  s.Define(again).Bytes(block);
  LzHarness h;
  const auto out = h.Decode(s.Finish(), 8);
  // The first run ends with the block as the budget left it (an odd number
  // of complements); the disabled second run returns at once.
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFE, 2, 3, 4, 1, 2, 3, 4}));
}

// What a run finds in the global area's fixed header: the registers as
// the definition gave them (R6 included, though the machine's R6 is the
// block's file offset), the block length, a zero result start, the file
// offset in two words and the use count; then static data after the global
// data unless it fills the data area or more.
TEST(FilterStage, GlobalHeaderAtEachRun) {
  // Copies the header words 0x00..0x2C and the machine's R6 into the block.
  FilterAssembler dump;
  const uint32_t words = 12;
  for (uint32_t k = 0; k < words; k++) {
    dump.Op(kOpMove, A::Abs(4 * k), A::Abs(kMachineGlobal + 4 * k));
  }
  dump.Op(kOpMove, A::Abs(4 * words), A::Reg(6));
  const uint32_t length = 4 * words + 4;

  struct Use {
    std::optional<uint32_t> r0, r6;
  };
  const Use uses[] = {{{}, {}}, {5, 0x77}, {{}, 0xFFFFFFFFu}};
  FilterStream s;
  std::vector<uint8_t> want;
  const std::vector<uint8_t> gap(100, 0x33);
  for (uint32_t n = 0; n < 3; n++) {
    s.Bytes(gap);
    want.insert(want.end(), gap.begin(), gap.end());
    FilterDefinitionFields f = n == 0 ? NewFilter(dump.Code(), length) : FilterDefinitionFields{};
    f.registers[0] = uses[n].r0;
    f.registers[6] = uses[n].r6;
    s.Define(f).Bytes(std::vector<uint8_t>(length, 0));
    const uint32_t offset = static_cast<uint32_t>(want.size());
    const uint32_t header[words] = {uses[n].r0.value_or(0), 0,      0, kMachineGlobal, length, n,
                                    uses[n].r6.value_or(0), length, 0, offset,         0,      n};
    for (uint32_t v : header) {
      for (int b = 0; b < 4; b++) want.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    for (int b = 0; b < 4; b++) want.push_back(static_cast<uint8_t>(offset >> (8 * b)));
  }
  LzHarness h;
  EXPECT_EQ(h.Decode(s.Finish(), want.size()), want);
}

TEST(FilterStage, StaticDataFillingTheDataAreaIsNotPlaced) {
  // Each program hands on the static byte 0x100 bytes past the fixed
  // header. Data of 0x1FFF bytes is placed; data of 0x2000 is not, so the
  // second run finds what the first left there.
  FilterStream s;
  LzHarness h;
  std::vector<uint8_t> want;
  const struct {
    uint32_t size;
    uint8_t fill, seen;
  } cases[] = {{kMachineDataArea - 1, 0xAA, 0xAA},
               {kMachineDataArea, 0xBB, 0xAA},
               {0x100, 0xCC, 0xAA},  // ends just before the byte, which stays
               {0x101, 0xDD, 0xDD}};
  uint32_t number = 0;
  for (const auto& c : cases) {
    FilterAssembler a;
    a.StaticData(std::vector<uint8_t>(c.size, c.fill));
    a.OpB(kOpMove, A::Abs(0), A::Abs(kMachineGlobal + kMachineFixedGlobal + 0x100));
    FilterDefinitionFields f = NewFilter(a.Code(), 1);
    f.number = ++number;  // a new filter each time
    s.Define(f).Bytes({0});
    want.push_back(c.seen);
  }
  EXPECT_EQ(h.Decode(s.Finish(), want.size()), want);
}

// ---- hostile streams ----

TEST(FilterStageHostile, BodyLongerThanItsCopyIsNotReadPast) {
  // A definition whose program claims more bytes than the kept body holds.
  BitWriter body;
  PutFilterNumber(body, 0);       // offset
  PutFilterNumber(body, 8);       // length
  PutFilterNumber(body, 0xFFF0);  // code size
  std::vector<uint8_t> bytes = test::TakeBytes(body);
  bytes.resize(0xFFFF, 0x5A);
  FilterStream s;
  s.w.FilterDefinition(0x20, bytes);
  s.Bytes({1, 2, 3});
  LzHarness h;
  EXPECT_TRUE(h.Decode(s.Finish(), 3).empty());
  EXPECT_EQ(h.decoder.filters.DefinitionCount(), 0u);
}

TEST(FilterStageHostile, BlockLongerThanTheMachineMemoryIsClipped) {
  // The copy into machine memory stops at its end; X86Calls leaves a block
  // that long alone, and the result is what the header names: from 0, the
  // length taken modulo the memory size. The rest of the block is dropped.
  const uint32_t length = kMachineMemory + 0x10000;
  const std::vector<uint8_t> data = CodeLikeBytes(length + 3, 7);
  FilterStream s;
  s.Define(NewFilter(StandardCode(kStdX86Calls), length)).Bytes(data);
  LzHarness h;
  std::vector<uint8_t> want(data.begin(), data.begin() + (length & (kMachineMemory - 1)));
  want.insert(want.end(), data.end() - 3, data.end());
  EXPECT_EQ(h.Decode(s.Finish(), want.size()), want);
}

TEST(FilterStageHostile, BlockTheWindowCannotHoldIsRefused) {
  // Waiting for it would let the decoder overwrite the bytes held back.
  const uint32_t longest = kWindowSize - LzDecoder::kFlushMargin;
  for (uint32_t length : {longest, longest + 1}) {
    FilterStream s;
    s.Define(NewFilter(StandardCode(kStdX86Calls), length)).Bytes({1, 2, 3});
    LzHarness h;
    // Accepted, the block waits for the rest of its bytes; refused,
    // decoding stops before them. Neither writes the three bytes.
    EXPECT_TRUE(h.Decode(s.Finish(), 3).empty()) << length;
    EXPECT_EQ(h.decoder.filters.PendingCount(), length == longest ? 1u : 0u);
  }
}

TEST(FilterStageHostile, ManyFiltersAreCappedAndCheap) {
  FilterStream s;
  s.Define(NewFilter(StandardCode(kStdX86Calls), 1));
  FilterDefinitionFields again;  // filter 0 again, 1-byte block far ahead
  again.offset = 100;
  for (int i = 0; i < 200000; i++) s.Define(again);
  s.Bytes({1});
  LzHarness h;
  const auto start = std::chrono::steady_clock::now();
  h.Decode(s.Finish(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(h.decoder.filters.PendingCount(), FilterStage::kMaxPending);
}

TEST(FilterStageHostile, CheapReusesOfALongProgramShareOneAllowance) {
  // About 24 million instructions per run, ending normally.
  FilterAssembler busy;
  busy.Op(kOpMove, A::Reg(0), A::Imm(12000000));
  busy.Op(kOpDecrement, A::Reg(0));
  busy.Op(kOpJumpIfNotZero, A::Imm(1));
  FilterStream s;
  s.Define(NewFilter(busy.Code(), 1)).Bytes({7});
  FilterDefinitionFields again;
  for (int i = 0; i < 200; i++) s.Define(again).Bytes({7});
  LzHarness h;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.Decode(s.Finish(), 201), std::vector<uint8_t>(201, 7));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Everything past the first budget and the output's share was refused.
  EXPECT_LE(h.decoder.filters.WorkLeft(), FilterStage::kWorkPerByte * 201);
}

TEST(FilterStageHostile, LongChainsOverOneBlockAreBounded) {
  // 8000 uses of the call filter queued for one block of 0x30000 bytes:
  // each would convert the whole block again.
  const uint32_t length = 0x30000;
  FilterStream s;
  s.Define(NewFilter(StandardCode(kStdX86Calls), length));
  FilterDefinitionFields again;
  for (int i = 0; i < 8000; i++) s.Define(again);
  s.Bytes({0xE8, 0x10});
  for (uint32_t produced = 2; produced < length;) {
    const uint32_t n = std::min<uint32_t>(kMaxCodedLength + kMinLongMatch, length - produced);
    s.w.LongMatch(n, 2);
    produced += n;
  }
  LzHarness h;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.Decode(s.Finish(), length).size(), length);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(h.decoder.filters.PendingCount(), 0u);
  // The runs stopped when the allowance could not pay for another block.
  EXPECT_LT(h.decoder.filters.WorkLeft(), int64_t{length});
}

}  // namespace
}  // namespace zub
