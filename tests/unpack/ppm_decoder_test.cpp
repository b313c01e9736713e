// PPMd blocks inside the LZ decoder: every escape of a PPMd block, switches
// between LZ and PPMd blocks, the model across blocks and entries, block
// headers, and streams that must end cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pack/filter_assembler.h"
#include "unpack/filter_fixture.h"
#include "unpack/lz_fixture.h"
#include "unpack/ppm_fixture.h"

namespace zub::test {
namespace {

std::vector<uint8_t> Text(const std::string& s) {
  return {s.begin(), s.end()};
}

// A stream of LZ and PPMd blocks in one bit writer: PPMd blocks go in as
// whole bytes after the LZ block end has aligned the writer.
struct MixedStream {
  LzTokenWriter lz;
  std::vector<uint8_t> ppmBytes;
  PpmEncoder ppm{ppmBytes};
  std::vector<uint8_t> model;  // what the decoder must produce

  void LzLiterals(const std::string& s) {
    for (char c : s) {
      lz.Literal(static_cast<uint8_t>(c));
      model.push_back(static_cast<uint8_t>(c));
    }
  }
  void PpmLiterals(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) ppm.Literal(b);
    model.insert(model.end(), bytes.begin(), bytes.end());
  }
  // Moves the PPMd bytes written so far into the bit stream.
  void PutPpm() {
    lz.Bits().AlignToByte();
    for (uint8_t b : ppmBytes) lz.Bits().PutBits(b, 8);
    ppmBytes.clear();
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) model.push_back(model[model.size() - distance]);
  }
};

TEST(PpmDecoder, EveryEscapeAndBothBlockKinds) {
  MixedStream s;
  s.lz.WriteTables(EveryCodeLengths());
  s.LzLiterals("An LZ block first. ");
  s.lz.NewTablesMarker();
  s.PutPpm();
  // PPMd with a new escape character, which appears in the text as well.
  s.ppm.StartNewModel(6, 2, 'e');
  s.PpmLiterals(Text("then PPMd: the escape character e is written twice. "));
  s.ppm.Match(kMaxPpmMatch, 20);  // the longest match
  s.Copy(kMaxPpmMatch, 20);
  s.ppm.Match(kPpmMatchMinLength, 2);
  s.Copy(kPpmMatchMinLength, 2);
  s.ppm.Run(kPpmRunMinLength + 255);
  s.Copy(kPpmRunMinLength + 255, 1);
  s.ppm.Run(kPpmRunMinLength);
  s.Copy(kPpmRunMinLength, 1);
  s.ppm.Escaped(9);  // an unknown code: the escape character itself
  s.model.push_back('e');
  // A delta filter over the next 300 bytes, defined in coded characters.
  FilterDefinitionFields delta = NewFilter(StandardCode(kStdDelta), 300);
  delta.registers[0] = 1;
  const FilterDefinitionBody d = EncodeFilterDefinition(delta);
  s.ppm.Filter(d.flags, d.body);
  std::vector<uint8_t> filtered = PpmText(300, 5);
  for (uint8_t b : filtered) s.ppm.Literal(b);
  const std::vector<uint8_t> undone = ModelDelta(filtered, 1);
  s.model.insert(s.model.end(), undone.begin(), undone.end());
  s.ppm.NewTables();
  s.PutPpm();
  // Back to LZ, whose tables start afresh; then PPMd again on the same model.
  s.lz.WriteTables(EveryCodeLengths());
  s.LzLiterals(" LZ again, ");
  s.lz.NewTablesMarker();
  s.PutPpm();
  s.ppm.StartContinue();
  s.PpmLiterals(Text("and the model goes on: the escape character is still e."));
  s.ppm.EndOfData();
  s.PutPpm();

  LzHarness h;
  const std::vector<uint8_t> out =
      h.Decode(TakeBytes(s.lz.Bits()), static_cast<int64_t>(s.model.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(s.model.begin(), s.model.end()));
  EXPECT_EQ(h.decoder.ppmEscape, 'e');
}

// Every code of every table, with lengths that differ from EveryCodeLengths,
// so that a delta-coded set against it changes each table.
LzCodeLengths SkewedCodeLengths() {
  LzCodeLengths all{};
  const int sizes[] = {kMainSymbols, kDistanceSymbols, kLowDistanceSymbols, kRepeatLengthSymbols};
  size_t at = 0;
  for (int size : sizes) {
    std::vector<uint64_t> frequencies(size);
    for (int i = 0; i < size; i++) frequencies[i] = static_cast<uint64_t>(i % 7 + 1) * (i % 3 + 1);
    for (uint8_t l : LimitedCodeLengths(frequencies)) all[at++] = l;
  }
  return all;
}

TEST(PpmDecoder, BlockShapesTheCompressorNeverWrites) {
  // Shapes a writer may use although ours does not, over solid and
  // non-solid entries: empty PPMd blocks, escapes as the first symbols of a
  // block, escape character 0, a continued block that changes the escape,
  // the smallest memory at the highest order, and LZ tables delta-coded
  // against the set before a PPMd block, with the distances of LZ blocks
  // before it still in use after it.
  MixedStream s;
  std::vector<std::vector<uint8_t>> entries;
  std::vector<size_t> ends;
  auto endEntry = [&]() {
    s.PutPpm();
    entries.push_back(TakeBytes(s.lz.Bits()));
    ends.push_back(s.model.size());
  };

  // 1 (not solid): LZ, then an empty PPMd block whose first symbols are the
  // escape to new tables, with 0 as the escape character.
  s.lz.WriteTables(SkewedCodeLengths());
  s.LzLiterals("0123456789abcdef, ");
  s.lz.LongMatch(10, 16);
  s.Copy(10, 16);
  s.lz.NewTablesMarker();
  s.PutPpm();
  s.ppm.StartNewModel(kPpmMaxOrder, 1, 0);
  s.ppm.NewTables();
  s.PutPpm();
  LzTableOptions delta;
  delta.delta = true;
  s.lz.WriteTables(EveryCodeLengths(), delta);
  s.lz.OldDistanceMatch(0, 5);
  s.Copy(5, 16);
  s.lz.RepeatLast();
  s.Copy(5, 16);
  s.LzLiterals(" <");
  s.lz.NewTablesMarker();
  s.PutPpm();
  // A continued block with a new escape: the old one (0) is a plain literal
  // now, the new one ('q') goes as escape + 1.
  s.ppm.StartContinue('q');
  s.PpmLiterals({0, 'q', 0, 'q', 'q', '>'});
  s.ppm.Match(kPpmMatchMinLength, 40);
  s.Copy(kPpmMatchMinLength, 40);
  s.ppm.NewTables();
  s.PutPpm();
  // PPMd straight after PPMd, continued without flags.
  s.ppm.StartContinue();
  s.ppm.Run(kPpmRunMinLength);
  s.Copy(kPpmRunMinLength, 1);
  s.PpmLiterals(Text("quite"));
  s.ppm.EndOfData();
  endEntry();

  // 2 (solid): the entry ended inside a PPMd block, so this one starts with
  // a block header; back to LZ with tables delta-coded against the last LZ
  // set of entry 1, and its distances.
  s.ppm.StartContinue();
  s.PpmLiterals(Text("solid q"));
  s.ppm.NewTables();
  s.PutPpm();
  s.lz.WriteTables(SkewedCodeLengths(), delta);
  s.lz.OldDistanceMatch(0, 7);
  s.Copy(7, 16);
  s.lz.EndOfData(false);
  endEntry();

  // 3 (solid): the LZ tables go on.
  s.LzLiterals("reused tables");
  s.lz.EndOfData(true);
  endEntry();

  // 4 (solid): a PPMd block that ends at once: an empty entry.
  s.ppm.StartContinue();
  s.ppm.EndOfData();
  endEntry();

  // 5 (not solid): the escape is back to 2; the model goes on.
  s.ppm.ResetEscape();
  s.ppm.StartContinue();
  s.PpmLiterals({2, 'q', 0, 2});
  s.ppm.EndOfData();
  endEntry();

  LzHarness h;
  const bool solid[] = {false, true, true, true, false};
  size_t begin = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    SCOPED_TRACE(i + 1);
    const std::vector<uint8_t> want(s.model.begin() + begin, s.model.begin() + ends[i]);
    EXPECT_EQ(h.Decode(entries[i], static_cast<int64_t>(want.size()) + 10, solid[i]), want);
    begin = ends[i];
  }
  EXPECT_EQ(h.decoder.ppmEscape, 2);
}

TEST(PpmDecoder, ModelGoesOnAcrossEntries) {
  // The same encoder for three entries: the second (solid) and the third
  // (not solid: the model survives the start of an entry) continue it.
  const std::vector<uint8_t> a = PpmText(20000, 1), b = PpmText(20000, 2), c = PpmText(20000, 3);
  std::vector<uint8_t> bytes;
  PpmEncoder enc(bytes);
  std::vector<std::vector<uint8_t>> entries;
  enc.StartNewModel(8, 4);
  for (uint8_t x : a) enc.Literal(x);
  enc.EndOfData();
  entries.push_back(std::move(bytes));
  bytes.clear();
  enc.StartContinue();
  for (uint8_t x : b) enc.Literal(x);
  enc.EndOfData();
  entries.push_back(bytes);
  bytes.clear();
  enc.StartContinue();
  for (uint8_t x : c) enc.Literal(x);
  enc.EndOfData();
  entries.push_back(bytes);

  LzHarness h;
  EXPECT_EQ(h.Decode(entries[0], 20000), a);
  EXPECT_EQ(h.Decode(entries[1], 20000, true), b);
  EXPECT_EQ(h.Decode(entries[2], 20000, false), c);
  // Continued on a fresh decoder, the last entry has no model to go on with.
  LzHarness fresh;
  EXPECT_TRUE(fresh.Decode(entries[2], 20000).empty());
}

TEST(PpmDecoder, BlockHeaders) {
  EXPECT_EQ(PpmOrderOfBits(0x1F), 64);
  EXPECT_EQ(PpmOrderOfBits(0x10), 19);
  EXPECT_EQ(PpmOrderOfBits(0x0F), 16);
  EXPECT_EQ(PpmOrderOfBits(0), 1);
  for (int order = kPpmMinOrder; order <= kPpmMaxOrder; order++) {
    const int said = PpmOrderOfBits(PpmOrderBits(order));
    EXPECT_LE(said, order);
    EXPECT_GT(said + 3, order);
  }

  // No model yet: a header that continues one (with every order bit set, or
  // with a new escape character) fails before anything is decoded.
  for (uint8_t flags : {0x9F, 0xC0}) {
    LzHarness h;
    std::vector<uint8_t> stream = {flags, 0x20, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(h.Decode(stream, 10).empty());
    EXPECT_FALSE(h.decoder.ppm.heap.HasMemory());
  }

  // Order 1 releases the model: a later continuation fails.
  LzHarness h;
  const std::vector<uint8_t> text = PpmText(1000);
  EXPECT_EQ(h.Decode(PpmEntry(text, 4, 1), 1000), text);
  EXPECT_TRUE(h.decoder.ppm.heap.HasMemory());
  EXPECT_TRUE(h.Decode({0xA0, 0x00, 0, 0, 0, 0, 0, 0}, 10).empty());
  EXPECT_FALSE(h.decoder.ppm.heap.HasMemory());
  EXPECT_TRUE(h.Decode({0x80, 0, 0, 0, 0, 0, 0}, 10).empty());
}

TEST(PpmDecoder, MatchesPastTheWindowAndTheDeclaredSize) {
  std::vector<uint8_t> bytes;
  PpmEncoder enc(bytes);
  enc.StartNewModel(4, 1);
  for (int i = 0; i < 5; i++) enc.Match(kMaxPpmMatch, 0xFFFFFF + kPpmMatchDistanceBias);
  for (uint8_t b : Text("tail")) enc.Literal(b);
  enc.EndOfData();
  LzHarness h;
  // Nothing precedes the matches: they copy the window's zeros.
  std::vector<uint8_t> want(5 * kMaxPpmMatch, 0);
  for (uint8_t b : Text("tail")) want.push_back(b);
  EXPECT_EQ(h.Decode(bytes, static_cast<int64_t>(want.size())), want);
  // Declared shorter: the output stops at the declared size.
  want.resize(100);
  EXPECT_EQ(h.Decode(bytes, 100), want);
}

TEST(PpmDecoder, DamagedRangeDataEndsTheEntry) {
  // A valid header followed by range data of all zeros or all ones: the
  // decoder takes it for symbols until a count falls outside its total or
  // the input runs out, and never writes past the declared size.
  for (uint8_t fill : {0x00, 0xFF}) {
    for (int order : {2, 64}) {
      std::vector<uint8_t> stream = {static_cast<uint8_t>(0xA0 | PpmOrderBits(order)), 0};
      stream.resize(100000, fill);
      LzHarness h;
      const std::vector<uint8_t> out = h.Decode(stream, 1 << 18);
      EXPECT_LE(out.size(), size_t{1} << 18);
    }
  }
}

TEST(PpmDecoder, FilterDefinitionPastTheEndOfInput) {
  // A filter definition that announces 65535 bytes of code and then the
  // input ends: the characters are decoded from the buffer's tail and never
  // from beyond it.
  std::vector<uint8_t> bytes;
  PpmEncoder enc(bytes);
  enc.StartNewModel(6, 1);
  for (uint8_t b : Text("before the definition ")) enc.Literal(b);
  enc.Escaped(kPpmFilter);
  enc.Symbol(0x80 | kFilterSize16Bit);
  enc.Symbol(0xFF);
  enc.Symbol(0xFF);
  for (int i = 0; i < 40; i++) enc.Symbol(static_cast<uint8_t>(i));
  LzHarness h;
  const std::vector<uint8_t> out = h.Decode(bytes, 1000);
  EXPECT_EQ(std::string(out.begin(), out.end()), "before the definition ");
}

TEST(PpmDecoder, RepeatedNewModelsAllocateOnce) {
  // 20,000 blocks, each asking for a new model of 256 or 255 MiB: the heap
  // is allocated once and no block makes the decoder clear it.
  std::vector<uint8_t> bytes;
  PpmEncoder enc(bytes);
  std::vector<uint8_t> want;
  const int blocks = 20000;
  for (int i = 0; i < blocks; i++) {
    enc.StartNewModel(2, i % 2 == 0 ? 256 : 255);
    const uint8_t c = static_cast<uint8_t>('a' + i % 26);
    enc.Literal(c);
    want.push_back(c);
    if (i + 1 < blocks) enc.NewTables();
  }
  enc.EndOfData();
  LzHarness h;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.Decode(bytes, blocks), want);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(h.decoder.ppm.heap.allocations(), 1u);
  EXPECT_LT(seconds, 60.0);
}

}  // namespace
}  // namespace zub::test
