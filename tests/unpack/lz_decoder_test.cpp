// The LZ decoder on scripted streams: every main symbol, the length bonus of
// far matches, the low-distance repeat, the table header codings, block and
// entry ends, solid continuation, the declared size, and input that ends or
// asks for what cannot be decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "unpack/lz_fixture.h"

namespace zub {
namespace {

using test::EveryCodeLengths;
using test::LzHarness;
using test::TokenModel;

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Writes tokens into w and into the model.
void Put(LzTokenWriter& w, TokenModel& model, const LzToken& t) {
  w.Write(t);
  model.Apply(t);
}

void PutText(LzTokenWriter& w, TokenModel& model, const std::string& text) {
  for (unsigned char c : text) Put(w, model, LzToken::Literal(c));
}

// 256 literals 0..255 followed by long matches at distance 256 until at
// least `size` bytes exist: every byte equals its position modulo 256.
void PutRamp(LzTokenWriter& w, TokenModel& model, size_t size) {
  for (int i = 0; i < 256; i++) Put(w, model, LzToken::Literal(static_cast<uint8_t>(i)));
  while (model.out.size() < size) Put(w, model, LzToken::LongMatch(258, 256));
}

TEST(LzDecoderTest, OnlyVersions29And36AreDecoded) {
  LzTokenWriter w;
  w.WriteTables(EveryCodeLengths());
  for (char c : std::string("abc")) w.Literal(c);
  w.EndOfData(false);
  const std::vector<uint8_t> packed = w.TakeBytes();

  struct Case {
    uint32_t version;
    std::string expected;
  };
  for (const Case& c :
       {Case{29, "abc"}, Case{36, "abc"}, Case{20, ""}, Case{26, ""}, Case{0, ""}, Case{30, ""}}) {
    LzHarness h;
    EXPECT_EQ(h.Decode(packed, 100, false, c.version), Bytes(c.expected)) << c.version;
    EXPECT_EQ(h.stream.unpackedWritten, c.expected.size()) << c.version;
  }
}

// Packs a string of '0'/'1' (other characters ignored) most significant bit
// first, without the packer's bit writer.
std::vector<uint8_t> BitsToBytes(const std::string& bits) {
  std::vector<uint8_t> bytes;
  int used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (used % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
    used++;
  }
  return bytes;
}

// A stream assembled bit by bit from the format rules alone, so that the
// token writer and the decoder cannot share a misreading of them: canonical
// code assignment, the escapes of the bit-length header, zero runs (the last
// one cut at the 404th length), long matches with a length field, a distance
// slot whose low four bits come from the low-distance code (also through its
// repeat symbol), a short match and the entry end.
TEST(LzDecoderTest, HandAssembledStream) {
  // Bit-length code: symbols 1, 3, 18 have length 2 (00, 01, 10), symbols 2
  // and 19 length 3 (110, 111). Header fields: 0 2 3 2, 15 12 (14 zeros for
  // symbols 4..17), 2 3.
  const std::string header = "0 0  0000 0010 0011 0010 1111 1100 0010 0011";
  // The 404 lengths. Main: 'A' 2; 'B', 'C', 256, 263, 272, 281 3. Distance
  // slots 2 and 10: 1. Low-distance symbols 5 and 16: 1. Repeat lengths: none.
  const std::string lengths =
      "111 0110110"     // 65 zeros
      "110 01 01"       // 'A' 2, 'B' 3, 'C' 3
      "111 1111111"     // 138 zeros
      "111 0100111"     // 50 zeros: up to 255
      "01 10 011 01"    // 256: 3, 6 zeros, 263: 3
      "10 101 01"       // 8 zeros, 272: 3
      "10 101 01"       // 8 zeros, 281: 3
      "111 0001000 00"  // 19 zeros (to distance slot 1), slot 2: 1
      "10 100 00"       // 7 zeros, slot 10: 1
      "111 0101011 00"  // 54 zeros (to low symbol 4), low symbol 5: 1
      "10 111 00"       // 10 zeros, low symbol 16: 1
      "111 1111111";    // 138 zeros, only 28 of them fit
  // Main codes: 'A' 00, 'B' 010, 'C' 011, 256 100, 263 101, 272 110, 281 111.
  const std::string symbols =
      "00 010 011"    // ABC
      "111 1 0  00"   // length 12 + 3 + 1 at distance 3; 'A'
      "111 1 0  010"  // the same; 'B'
      "111 1 0  011"  // the same; 'C'
      "110 1 0"       // length 4, slot 10 (33) + low 5: distance 38
      "110 1 1"       // again, the low bits by the repeat symbol
      "110 1"         // again, no low-distance symbol of its own
      "101 10"        // length 2 at distance 1 + 2
      "011"           // 'C'
      "100 0 1";      // entry end, the next solid entry brings tables

  LzHarness h;
  EXPECT_EQ(h.Decode(BitsToBytes(header + lengths + symbols), 200),
            Bytes("ABCABCABCABCABCABCAACAACAACAACAACAACBACBACBACBACBACBACBCAACAACAACAACC"));
  EXPECT_EQ(h.decoder.oldDistances[0], 3u);
  EXPECT_EQ(h.decoder.oldDistances[1], 38u);
  EXPECT_EQ(h.decoder.prevLowDistance, 5);
  EXPECT_EQ(h.decoder.lowDistanceRepeats, 14);
  EXPECT_FALSE(h.decoder.tablesRead);
}

TEST(LzDecoderTest, EveryKindOfMatch) {
  LzTokenWriter w;
  w.WriteTables(EveryCodeLengths());
  for (char c : std::string("abcd")) w.Literal(c);
  w.ShortMatch(4);           // "ab"
  w.RepeatLast();            // length 2 at 4: "cd"
  w.LongMatchCoded(0, 8);    // length 3 at 8: "abc"
  w.Literal('X');            //
  w.OldDistanceMatch(0, 2);  // distances 8 4: length 2 at 8: "ab"
  w.OldDistanceMatch(1, 3);  // 4 comes to the front: "cXa"
  w.RepeatLast();            // length 3 at 4: "bcX"
  w.ShortMatch(1);           // overlapping: "XX"
  w.LongMatch(10, 1);        // ten more
  w.EndOfData(false);

  LzHarness h;
  EXPECT_EQ(h.Decode(w.TakeBytes(), 100), Bytes("abcdabcdabcXabcXabcXXX" + std::string(10, 'X')));
  EXPECT_EQ(h.decoder.lastDistance, 1u);
  EXPECT_EQ(h.decoder.lastLength, 10u);
  EXPECT_EQ(h.decoder.oldDistances[0], 1u);
  EXPECT_EQ(h.decoder.oldDistances[1], 1u);
  EXPECT_EQ(h.decoder.oldDistances[2], 4u);
  EXPECT_EQ(h.decoder.oldDistances[3], 8u);
}

TEST(LzDecoderTest, RepeatBeforeAnyMatchOutputsNothing) {
  LzTokenWriter w;
  w.WriteTables(EveryCodeLengths());
  w.Literal('a');
  w.RepeatLast();
  w.Literal('b');
  w.EndOfData(false);
  LzHarness h;
  EXPECT_EQ(h.Decode(w.TakeBytes(), 100), Bytes("ab"));
}

TEST(LzDecoderTest, FarMatchesAreLonger) {
  struct Case {
    uint32_t distance;
    size_t produced;  // by the coded length 0
  };
  for (const Case& c :
       {Case{0x1FFF, 3}, Case{0x2000, 4}, Case{0x3FFFF, 4}, Case{0x40000, 5}, Case{0x400000, 5}}) {
    LzTokenWriter w;
    TokenModel model;
    w.WriteTables(EveryCodeLengths());
    PutRamp(w, model, c.distance);
    const size_t history = model.out.size();
    w.LongMatchCoded(0, c.distance);
    w.EndOfData(false);
    model.Copy(static_cast<uint32_t>(c.produced), c.distance);

    LzHarness h;
    const std::vector<uint8_t> out = h.Decode(w.TakeBytes(), history + 100);
    ASSERT_EQ(out.size(), history + c.produced) << c.distance;
    EXPECT_TRUE(out == model.out) << c.distance;
  }
}

TEST(LzDecoderTest, LowDistanceRepeatServesSixteenDistances) {
  LzTokenWriter w;
  TokenModel model;
  w.WriteTables(EveryCodeLengths());
  PutRamp(w, model, 600);
  Put(w, model, LzToken::LongMatch(3, 37));        // low bits 4 (36 = 32 + 4)
  Put(w, model, LzToken::LongMatch(3, 53, true));  // the repeat code: 4 again
  for (uint32_t k = 0; k < 15; k++) {
    // The next 15 far distances read no low bits of their own; near ones
    // (slots below 10) do not count.
    Put(w, model, LzToken::LongMatch(4, 69 + 16 * k));
    if (k % 4 == 0) Put(w, model, LzToken::LongMatch(3, 5));
  }
  EXPECT_EQ(w.LowDistanceRepeatsLeft(), 0);
  Put(w, model, LzToken::LongMatch(3, 40));  // own low bits again: 7
  Put(w, model, LzToken::LongMatch(5, 56));  // 7
  w.EndOfData(false);

  LzHarness h;
  const std::vector<uint8_t> out = h.Decode(w.TakeBytes(), 10000);
  EXPECT_TRUE(out == model.out);
  EXPECT_EQ(h.decoder.lowDistanceRepeats, 0);
  EXPECT_EQ(h.decoder.prevLowDistance, 7);
}

// Table headers coded in different ways, each followed by the same block.
TEST(LzDecoderTest, TableHeaderCodings) {
  const LzCodeLengths every = EveryCodeLengths();
  // Two main symbols of lengths 8 and 9, to swap in a delta-coded set.
  int eight = -1, nine = -1;
  for (int s = 3; s < 256; s++) {
    if (every[s] == 8 && eight < 0) eight = s;
    if (every[s] == 9 && nine < 0) nine = s;
  }
  ASSERT_GE(eight, 3);
  ASSERT_GE(nine, 3);
  const std::string text =
      std::string("hello ") + static_cast<char>(eight) + static_cast<char>(nine) + "!";

  // Bit-length lengths: 3 for each symbol used, 0 otherwise; as raw fields.
  auto plainFields = [](const std::vector<int>& used) {
    std::vector<uint8_t> fields(kBitLengthSymbols, 0);
    for (int s : used) fields[s] = 3;
    return fields;
  };
  std::vector<int> lengthValues;
  for (int i = 0; i < kTableLengths; i++) {
    if (std::find(lengthValues.begin(), lengthValues.end(), every[i]) == lengthValues.end()) {
      lengthValues.push_back(every[i]);
    }
  }
  std::vector<LzBitLengthToken> plainTokens;
  for (int i = 0; i < kTableLengths; i++) plainTokens.push_back({every[i], 0});

  struct Case {
    const char* name;
    std::function<void(LzTokenWriter&)> tables;
  };
  const Case cases[] = {
      {"runs", [&](LzTokenWriter& w) { w.WriteTables(every); }},
      {"no runs",
       [&](LzTokenWriter& w) {
         w.WriteTables(every, {false, false, false});
       }},
      {"no header zero runs",
       [&](LzTokenWriter& w) {
         w.WriteTables(every, {false, true, false});
       }},
      {"delta after a first set",
       [&](LzTokenWriter& w) {
         LzCodeLengths other = EveryCodeLengths();
         std::swap(other[eight], other[nine]);  // a different complete set
         w.WriteTables(other);
         w.NewTablesMarker();
         w.WriteTables(every, {true, true, true});
       }},
      {"bit-length lengths of 15 (15 0 escapes)",
       [&](LzTokenWriter& w) {
         w.WriteTables(every);
         w.NewTablesMarker();
         // Symbol k has length k + 1, 14 and 15 have 15, 16..19 none (15 2).
         std::vector<uint8_t> fields;
         for (int k = 1; k <= 14; k++) fields.push_back(static_cast<uint8_t>(k));
         for (uint8_t f : {15, 0, 15, 0, 15, 2}) fields.push_back(f);
         // Deltas: the two symbols swap their lengths (+1 and +15).
         std::vector<LzBitLengthToken> tokens;
         for (int i = 0; i < kTableLengths; i++) {
           tokens.push_back({static_cast<uint8_t>(i == eight ? 1 : i == nine ? 15 : 0), 0});
         }
         w.WriteTablesScripted(true, fields, tokens);
         ASSERT_EQ(w.CurrentLengths()[eight], 9);
         ASSERT_EQ(w.CurrentLengths()[nine], 8);
       }},
      {"a repeat run before any length",
       [&](LzTokenWriter& w) {
         std::vector<int> used = lengthValues;
         used.push_back(16);
         std::vector<LzBitLengthToken> tokens = {{16, 0}};  // three lengths of 0
         for (int i = 3; i < kTableLengths; i++) tokens.push_back({every[i], 0});
         w.WriteTablesScripted(false, plainFields(used), tokens);
         ASSERT_EQ(w.CurrentLengths()[0], 0);
       }},
      {"a header zero run cut at the end",
       [&](LzTokenWriter& w) {
         std::vector<uint8_t> fields = plainFields(lengthValues);
         ASSERT_EQ(fields[18], 0);
         ASSERT_EQ(fields[19], 0);
         fields.resize(18);
         fields.push_back(15);  // 17 zeros from 18 on: two are written
         fields.push_back(15);
         w.WriteTablesScripted(false, fields, plainTokens);
       }},
  };
  for (const Case& c : cases) {
    LzTokenWriter w;
    c.tables(w);
    if (HasFatalFailure()) return;
    for (unsigned char ch : text) w.Literal(ch);
    w.EndOfData(false);
    LzHarness h;
    EXPECT_EQ(h.Decode(w.TakeBytes(), 100), Bytes(text)) << c.name;
  }
}

TEST(LzDecoderTest, EntryEndSaysWhetherTheNextSolidEntryBringsTables) {
  for (bool newTables : {false, true}) {
    LzTokenWriter w;
    w.WriteTables(EveryCodeLengths());
    w.Literal('a');
    w.Literal('b');
    w.EndOfData(newTables);
    const std::vector<uint8_t> first = w.TakeBytes();
    if (newTables) {
      const std::vector<LzToken> tokens = {LzToken::Literal('c'), LzToken::Literal('d'),
                                           LzToken::ShortMatch(4)};
      w.WriteTables(w.LengthsFor(tokens));
    }
    w.Literal('c');
    w.Literal('d');
    w.ShortMatch(4);  // reaches back into the first entry
    w.EndOfData(false);

    LzHarness h;
    EXPECT_EQ(h.Decode(first, 100), Bytes("ab"));
    EXPECT_EQ(h.decoder.tablesRead, !newTables);
    EXPECT_EQ(h.Decode(w.TakeBytes(), 100, true), Bytes("cdab")) << newTables;
  }
}

TEST(LzDecoderTest, SolidEntriesKeepTheLastMatchNonSolidOnesForgetIt) {
  LzTokenWriter w;
  w.WriteTables(EveryCodeLengths());
  for (char c : std::string("xyz")) w.Literal(c);
  w.LongMatch(3, 3);
  w.EndOfData(false);
  const std::vector<uint8_t> first = w.TakeBytes();

  LzTokenWriter solid = w;
  solid.RepeatLast();
  solid.Literal('!');
  solid.EndOfData(false);

  LzTokenWriter fresh = w;
  fresh.StartNonSolid();
  fresh.WriteTables(EveryCodeLengths());
  fresh.RepeatLast();
  fresh.Literal('!');
  fresh.EndOfData(false);

  LzHarness h;
  EXPECT_EQ(h.Decode(first, 100), Bytes("xyzxyz"));
  EXPECT_EQ(h.Decode(solid.TakeBytes(), 100, true), Bytes("xyz!"));
  EXPECT_EQ(h.Decode(fresh.TakeBytes(), 100, false), Bytes("!"));
  EXPECT_EQ(h.decoder.windowPos, 1u);  // a non-solid entry starts the window over
}

TEST(LzDecoderTest, OutputStopsAtTheDeclaredSize) {
  LzTokenWriter w;
  w.WriteTables(EveryCodeLengths());
  for (char c : std::string("hello world")) w.Literal(c);
  w.EndOfData(false);
  LzHarness h;
  EXPECT_EQ(h.Decode(w.TakeBytes(), 5), Bytes("hello"));
  EXPECT_EQ(h.stream.unpackedWritten, 5u);
  EXPECT_EQ(h.decoder.writtenFileSize, 11);  // counts what was produced
}

TEST(LzDecoderTest, DecodingEndsAtTheFirstFlushPastTheDeclaredSize) {
  // About 10 MB of output: the first window flush already passes the
  // declared size, and the rest of the input is never read.
  LzTokenWriter w;
  TokenModel model;
  w.WriteTables(EveryCodeLengths());
  for (int i = 0; i < 256; i++) Put(w, model, LzToken::Literal(static_cast<uint8_t>(i)));
  for (int i = 0; i < 40000; i++) w.LongMatch(258, 256);
  w.EndOfData(false);
  const std::vector<uint8_t> packed = w.TakeBytes();

  LzHarness h;
  const std::vector<uint8_t> out = h.Decode(packed, 1000);
  ASSERT_EQ(out.size(), 1000u);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], i % 256) << i;
  EXPECT_EQ(h.stream.unpackedWritten, 1000u);
  EXPECT_GT(h.decoder.writtenFileSize, 1000);
  EXPECT_LT(h.decoder.writtenFileSize, 10000000);
  EXPECT_GT(h.stream.packedLeft, 0);
}

TEST(LzDecoderTest, WhatCannotBeDecodedYetEndsTheEntryCleanly) {
  // A filter definition: what came before it is still written.
  LzTokenWriter w;
  w.WriteTables(EveryCodeLengths());
  for (char c : std::string("abc")) w.Literal(c);
  w.FilterDefinition(0x80, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (char c : std::string("def")) w.Literal(c);
  w.EndOfData(false);
  LzHarness h;
  EXPECT_EQ(h.Decode(w.TakeBytes(), 100), Bytes("abc"));
}

TEST(LzDecoderTest, TruncatedOrDamagedInputEndsQuietly) {
  LzTokenWriter w;
  TokenModel model;
  w.WriteTables(EveryCodeLengths());
  PutText(w, model, "the quick brown fox jumps over the lazy dog");
  Put(w, model, LzToken::LongMatch(40, 43));
  Put(w, model, LzToken::OldDistance(0, 20));
  w.EndOfData(false);
  const std::vector<uint8_t> packed = w.TakeBytes();

  LzHarness h;
  EXPECT_TRUE(h.Decode(packed, 1000) == model.out);
  for (size_t cut = 0; cut < packed.size(); cut++) {
    const std::vector<uint8_t> part(packed.begin(), packed.begin() + cut);
    EXPECT_LE(h.Decode(part, 1000).size(), 1000u);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> damaged = packed;
    for (int k = 0; k < 3; k++) damaged[rng() % damaged.size()] ^= 1 << (rng() % 8);
    EXPECT_LE(h.Decode(damaged, 1000).size(), 1000u);
  }
}

// A stand-in block cipher with a chain: each block is xored with the
// previous ciphertext block (the first with a fixed vector).
class ChainXor final : public BlockDecryptor {
 public:
  int32_t DecryptBlocks(uint8_t* data, int32_t length) override {
    calls.push_back(length);
    const int32_t whole = length / 16 * 16;
    for (int32_t at = 0; at < whole; at += 16) {
      for (int i = 0; i < 16; i++) {
        const uint8_t c = data[at + i];
        data[at + i] = c ^ chain[i];
        chain[i] = c;
      }
    }
    return whole;
  }
  static void Encrypt(std::vector<uint8_t>& data) {
    uint8_t chain[16];
    for (int i = 0; i < 16; i++) chain[i] = static_cast<uint8_t>(0x30 + i);
    data.resize((data.size() + 15) / 16 * 16);
    for (size_t at = 0; at < data.size(); at += 16) {
      for (int i = 0; i < 16; i++) chain[i] = data[at + i] ^= chain[i];
    }
  }
  uint8_t chain[16] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  std::vector<int32_t> calls;
};

TEST(LzDecoderTest, LongEncryptedInputIsRefilledInWholeBlocks) {
  // About 150 KB of packed literals: several refills, with unread bytes
  // moved to the front of the buffer, all through the chained decryptor.
  std::mt19937 rng(99);
  LzTokenWriter w;
  TokenModel model;
  w.WriteTables(EveryCodeLengths());
  for (int i = 0; i < 150000; i++) Put(w, model, LzToken::Literal(static_cast<uint8_t>(rng())));
  w.EndOfData(false);
  std::vector<uint8_t> packed = w.TakeBytes();
  ChainXor::Encrypt(packed);

  ChainXor cipher;
  LzHarness h;
  h.decryptor = &cipher;
  EXPECT_TRUE(h.Decode(packed, 200000) == model.out);
  ASSERT_GT(cipher.calls.size(), 4u);
  for (int32_t n : cipher.calls) EXPECT_EQ(n % 16, 0);
}

}  // namespace
}  // namespace zub

namespace zub {
namespace {

// The PPMd blocks' matches reach up to 16 MiB back: a distance past the
// window size wraps, and the copy must equal the byte-wise one even when the
// wrapped distance is shorter than the match (the pattern repeats) or a
// whole window (the bytes stay as they are).
TEST(LzDecoderTest, CopyMatchWrapsDistancesPastTheWindow) {
  UnpackStream stream;
  LzDecoder decoder(stream);
  decoder.AllocateWindow();
  const uint32_t start = 1000;
  for (uint32_t i = 0; i < start; i++) decoder.window[i] = static_cast<uint8_t>(i * 7 + 1);
  struct Case {
    uint32_t length;
    uint32_t distance;
  };
  const Case cases[] = {{40, kWindowSize + 3}, {20, 2 * kWindowSize + 9},
                        {287, 0xFFFFFF + 2},   {12, kWindowSize},
                        {5, kWindowSize + 1},  {60, 3 * kWindowSize + 64}};
  std::vector<uint8_t> model(decoder.window, decoder.window + start);
  uint32_t pos = start;
  for (const Case& c : cases) {
    decoder.windowPos = pos;
    decoder.CopyMatch(c.length, c.distance);
    for (uint32_t i = 0; i < c.length; i++) {
      const uint32_t back = c.distance & kWindowMask;
      // A whole window back is the byte itself: still zero, never written.
      model.push_back(back == 0 ? 0 : model[pos + i - back]);
    }
    pos += c.length;
    ASSERT_EQ(decoder.windowPos, pos);
    ASSERT_TRUE(std::equal(model.begin(), model.end(), decoder.window)) << c.distance;
  }
}

}  // namespace
}  // namespace zub
