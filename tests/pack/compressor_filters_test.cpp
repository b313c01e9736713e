// The compressor's filters: the programs it defines (standard length and
// CRC where they fit, and the same result interpreted as natively), the
// choice of a filter per segment, and round trips through the module's
// decoder for code, records, mixed and solid entries and the window wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "pack/compress_data.h"
#include "pack/filter_assembler.h"
#include "pack/lz_filters.h"
#include "unpack/filter_fixture.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::Bytes;
using test::LzHarness;

// Runs code on a block as the filter stage does and returns the result.
Bytes RunFilterCode(const Bytes& code, const Bytes& block, uint32_t r0, uint32_t fileOffset,
                    bool* standard = nullptr) {
  FilterMachine m;
  m.Allocate();
  MachineProgram program;
  m.PrepareProgram(code.data(), static_cast<uint32_t>(code.size()), program);
  if (standard) *standard = program.commands[0].opcode == kOpRunStandardFilter;
  const uint32_t length = static_cast<uint32_t>(block.size());
  if (!block.empty()) std::memcpy(m.memory, block.data(), block.size());
  for (uint32_t& r : m.R) r = 0;
  m.R[0] = r0;
  m.R[3] = kMachineGlobal;
  m.R[4] = length;
  m.R[6] = fileOffset;
  m.R[7] = kMachineMemory;
  uint8_t* header = m.memory + kMachineGlobal;
  std::memset(header, 0, kMachineFixedGlobal);
  StoreLE32(header + kGlobalBlockLength, length);
  int64_t used = 0;
  EXPECT_TRUE(m.RunProgram(&program.commands[0], static_cast<uint32_t>(program.commands.count()),
                           kMachineBudget, &used));
  const uint32_t start = LoadLE32(header + kGlobalResultStart) & kMachineMask;
  const uint32_t size = LoadLE32(header + kGlobalBlockLength) & kMachineMask;
  return Bytes(m.memory + start, m.memory + start + size);
}

// The same code with its last byte changed and the check byte set again:
// no longer a standard program, so the machine interprets it.
Bytes Interpreted(Bytes code) {
  code.back() ^= 0x5A;
  SetFilterCheckByte(code);
  return code;
}

// x86-like code: instructions of a few bytes with E8 calls to a small set of
// routines (near targets, forward and back), as compilers lay them out.
Bytes CodeLike(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> routines;
  for (int i = 0; i < 60; i++) routines.push_back(rng() % static_cast<uint32_t>(size + 1));
  static const uint8_t kOps[][3] = {{0x48, 0x89, 0xC7}, {0x8B, 0x45, 0xF8}, {0x31, 0xC0, 0x90},
                                    {0x48, 0x83, 0xEC}, {0x0F, 0xB6, 0x07}, {0x85, 0xC0, 0x74}};
  Bytes out;
  while (out.size() < size) {
    if (rng() % 4 == 0) {
      const uint32_t target = routines[rng() % routines.size()];
      const int32_t rel = static_cast<int32_t>(target - static_cast<uint32_t>(out.size() + 5));
      out.push_back(0xE8);
      for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(uint32_t(rel) >> (8 * k)));
    } else {
      const uint8_t* op = kOps[rng() % std::size(kOps)];
      out.insert(out.end(), op, op + 3);
      if (rng() % 3 == 0) out.push_back(static_cast<uint8_t>(rng() % 16));
    }
  }
  out.resize(size);
  return out;
}

// 16-bit stereo samples of two slow tones.
Bytes StereoPcm(size_t frames) {
  Bytes out;
  for (size_t i = 0; i < frames; i++) {
    const int16_t l = static_cast<int16_t>(9000 * std::sin(i * 0.013) + 3000 * std::sin(i * 0.11));
    const int16_t r = static_cast<int16_t>(7000 * std::sin(i * 0.021 + 1));
    for (int16_t s : {l, r}) {
      out.push_back(static_cast<uint8_t>(s));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
  }
  return out;
}

// 24-bit pixels in rows: smooth gradients with a little noise.
Bytes RgbRows(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      out.push_back(static_cast<uint8_t>(x + y / 2 + rng() % 3));
      out.push_back(static_cast<uint8_t>(2 * x - y + rng() % 3));
      out.push_back(static_cast<uint8_t>(x * y / 64 + rng() % 3));
    }
  }
  return out;
}

// A table of 12-byte records: a rising id, a slowly changing value and a
// small flags word.
Bytes Records(uint32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t value = 100000;
  for (uint32_t i = 0; i < count; i++) {
    value += rng() % 50;
    uint8_t rec[12];
    StoreLE32(rec, 7000 + i * 3);
    StoreLE32(rec + 4, value);
    StoreLE32(rec + 8, rng() % 4);
    out.insert(out.end(), rec, rec + 12);
  }
  return out;
}

Bytes Packed(const Bytes& data, int level, bool filters, size_t piece = 100000) {
  test::Packer p(level);
  p.compressor.SetFilters(filters);
  return p.Entry(data, false, piece);
}

Bytes Decoded(const Bytes& packed, size_t size) {
  LzHarness harness;
  return harness.Decode(packed, static_cast<int64_t>(size));
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FilterPrograms, CallProgramHasTheStandardLengthAndCrcAndRunsNatively) {
  const Bytes& code = X86CallsProgram();
  const StandardFilterCode* row = nullptr;
  for (const StandardFilterCode& s : kStandardFilters) {
    if (s.type == kStdX86Calls) row = &s;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(code.size(), row->length);
  EXPECT_EQ(Crc32(code.data(), code.size()), row->crc);
  bool standard = false;
  RunFilterCode(code, CodeLike(100, 1), 0, 0, &standard);
  EXPECT_TRUE(standard);
  bool interpreted = true;
  RunFilterCode(Interpreted(code), CodeLike(100, 1), 0, 0, &interpreted);
  EXPECT_FALSE(interpreted);
}

TEST(FilterPrograms, InterpretedProgramsGiveTheNativeResult) {
  const Bytes& x86 = X86CallsProgram();
  // Calls at the block's edges and targets on each side of every limit.
  Bytes edges = {0xE8, 0x10, 0x00, 0x00, 0x00, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x00,
                 0x00, 0x00, 0x01, 0xE8, 0xF0, 0xFF, 0xFF, 0x7F, 0xE8, 0x00, 0x00, 0x00,
                 0x80, 0x00, 0xE8, 0x00, 0x00, 0xFF, 0xFF, 0xE8, 0x01, 0x02, 0x03};
  const std::vector<Bytes> blocks = {{},
                                     {0xE8},
                                     {0xE8, 1, 2, 3},
                                     {0xE8, 1, 2, 3, 0},
                                     edges,
                                     CodeLike(70000, 2),
                                     test::RandomData(5000, 3)};
  for (const Bytes& block : blocks) {
    for (uint32_t offset : {0u, 7u, 0x123456u, 0x7FFF0000u}) {
      EXPECT_EQ(RunFilterCode(Interpreted(x86), block, 0, offset),
                RunFilterCode(x86, block, 0, offset))
          << "block of " << block.size() << " at " << offset;
    }
  }
  const Bytes& delta = DeltaProgram();
  const Bytes nativeDelta = test::StandardCode(kStdDelta);
  for (const Bytes& block : {StereoPcm(3000), RgbRows(101, 13, 4), test::RandomData(7, 5)}) {
    for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 12u}) {
      Bytes model(block.size());
      DeltaEncode(block.data(), model.data(), static_cast<uint32_t>(block.size()), channels);
      const Bytes native = RunFilterCode(nativeDelta, model, channels, 0);
      EXPECT_EQ(RunFilterCode(delta, model, channels, 0), block) << channels;
      EXPECT_EQ(native, block) << channels;
    }
  }
}

TEST(FilterChoice, CodeRecordsAndOtherData) {
  struct Case {
    const char* name;
    Bytes data;
    bool executable;
    LzFilterKind kind;
    uint32_t channels;
  };
  const std::vector<Case> cases = {
      {"code", CodeLike(kFilterSegment, 5), false, LzFilterKind::X86Calls, 0},
      {"stereo", StereoPcm(kFilterSegment / 4), false, LzFilterKind::Delta, 4},
      {"rgb", RgbRows(300, 100, 7), false, LzFilterKind::Delta, 3},
      {"records", Records(8000, 8), false, LzFilterKind::Delta, 12},
      {"text", test::TextData(kFilterSegment, 9), false, LzFilterKind::None, 0},
      {"random", test::RandomData(kFilterSegment, 10), true, LzFilterKind::None, 0},
      {"short", CodeLike(kMinFilterSegment - 1, 11), true, LzFilterKind::None, 0},
  };
  for (const Case& c : cases) {
    const LzFilterChoice choice = ChooseFilter(c.data.data(), c.data.size(), c.executable);
    EXPECT_EQ(choice.kind, c.kind) << c.name;
    if (c.kind == LzFilterKind::Delta) {
      EXPECT_EQ(choice.channels, c.channels) << c.name;
    }
  }
}

TEST(FilterChoice, ExecutableHeaders) {
  Bytes elf(64, 0);
  elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[18] = 62;
  EXPECT_TRUE(LooksExecutable(elf.data(), elf.size()));
  elf[18] = 40;  // another machine
  EXPECT_FALSE(LooksExecutable(elf.data(), elf.size()));
  Bytes pe(0x200, 0);
  pe[0] = 'M', pe[1] = 'Z';
  StoreLE32(pe.data() + 0x3C, 0x80);
  StoreLE32(pe.data() + 0x80, 0x00004550u);
  pe[0x84] = 0x64, pe[0x85] = 0x86;
  EXPECT_TRUE(LooksExecutable(pe.data(), pe.size()));
  StoreLE32(pe.data() + 0x3C, 0xFFFFFFF0u);  // a header offset past the data
  EXPECT_FALSE(LooksExecutable(pe.data(), pe.size()));
  EXPECT_FALSE(LooksExecutable(pe.data(), 3));
}

// Round trips with filters on and off: the decoder gives the data back, and
// for data that suits a filter the filtered entry is the smaller.
TEST(FilterRoundTrip, FilteredDataDecodesAndShrinks) {
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes mixed = test::TextData(30000, 12);
  for (const Bytes& part : {CodeLike(150000, 13), StereoPcm(30000), Records(10000, 14)})
    mixed.insert(mixed.end(), part.begin(), part.end());
  const std::vector<Case> cases = {
      {"code", CodeLike(250000, 15)},
      {"stereo", StereoPcm(60000)},
      {"rgb", RgbRows(320, 200, 16)},
      {"records", Records(20000, 17)},
      {"mixed", mixed},
  };
  const int level = 3;  // level 5 in the solid run below
  for (const Case& c : cases) {
    const Bytes on = Packed(c.data, level, true, 77777);
    const Bytes off = Packed(c.data, level, false);
    EXPECT_EQ(Decoded(on, c.data.size()), c.data) << c.name;
    EXPECT_EQ(Decoded(off, c.data.size()), c.data) << c.name;
    EXPECT_LT(on.size(), off.size()) << c.name;
  }
}

TEST(FilterRoundTrip, RealExecutables) {
  size_t tried = 0;
  for (const char* name : {"/usr/bin/cmake", "/usr/bin/bash"}) {
    if (!std::filesystem::exists(name)) continue;
    Bytes data = ReadFile(name);
    if (data.size() > 600000) data.resize(600000);
    const Bytes on = Packed(data, 3, true);
    const Bytes off = Packed(data, 3, false);
    EXPECT_EQ(Decoded(on, data.size()), data) << name;
    EXPECT_LT(on.size(), off.size()) << name;
    tried++;
  }
  if (tried == 0) GTEST_SKIP() << "no executable found";
}

// A solid run across kinds: definitions carry from entry to entry, each
// entry's call offsets start at its own beginning, and a taken-back entry
// leaves the decoder's definitions as they were.
TEST(FilterRoundTrip, SolidEntriesKeepTheirDefinitions) {
  const std::vector<Bytes> entries = {CodeLike(200000, 18),     StereoPcm(40000),
                                      test::TextData(3000, 19), CodeLike(150000, 20),
                                      Records(9000, 21),        CodeLike(1000, 22)};
  test::Packer p(5);
  LzHarness harness;
  for (size_t i = 0; i < entries.size(); i++) {
    if (i == 2) p.Dropped(CodeLike(300000, 23), true);
    const Bytes packed = p.Entry(entries[i], i > 0, 50000);
    EXPECT_EQ(harness.Decode(packed, static_cast<int64_t>(entries[i].size()), i > 0), entries[i])
        << "entry " << i;
  }
}

// More than the window in one entry: blocks wrap around its end.
TEST(FilterRoundTrip, BlocksAcrossTheWindowWrap) {
  Bytes data = CodeLike(5 * 1024 * 1024 + 12345, 24);
  const Bytes packed = Packed(data, 3, true, 1 << 20);
  EXPECT_EQ(Decoded(packed, data.size()), data);
}

}  // namespace
}  // namespace zub
