// Bit input and the prefix-code tables: the peek/skip arithmetic, the
// variable-length numbers, and table decoding checked against a plain
// transcription of the limit search on random tables and random bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_code_builder.h"
#include "unpack/bit_stream.h"
#include "unpack/huffman_table.h"
#include "unpack/lz_fixture.h"

namespace zub {
namespace {

// Fills the reader's buffer with the bits of a string of '0'/'1' (spaces ignored).
void LoadBits(BitReader& reader, const std::string& bits) {
  BitWriter writer;
  for (char c : bits) {
    if (c == '0' || c == '1') writer.PutBits(c == '1', 1);
  }
  const std::vector<uint8_t> bytes = test::TakeBytes(writer);
  std::memset(reader.buffer, 0, BitReader::kBufferSize);
  std::memcpy(reader.buffer, bytes.data(), bytes.size());
  reader.Reset();
}

int Consumed(const BitReader& reader) {
  return reader.bytePos * 8 + reader.bitPos;
}

TEST(BitReaderTest, PeekAndSkip) {
  BitReader reader;
  reader.buffer[0] = 0xA5;
  reader.buffer[1] = 0x3C;
  reader.buffer[2] = 0xF0;
  EXPECT_EQ(reader.PeekBits(), 0xA53Cu);  // bitPos 0: the next two whole bytes

  reader.bitPos = 7;  // last bit of 0xA5, then 15 bits of the next two bytes
  EXPECT_EQ(reader.PeekBits(), ((0xA53CF0u << 7) >> 8) & 0xFFFF);
  EXPECT_EQ(reader.PeekBits(), 0x9E78u);

  reader.SkipBits(0);
  EXPECT_EQ(reader.bytePos, 0);
  EXPECT_EQ(reader.bitPos, 7);

  reader.bytePos = 0;
  reader.bitPos = 5;
  reader.SkipBits(16);
  EXPECT_EQ(reader.bytePos, 2);
  EXPECT_EQ(reader.bitPos, 5);

  reader.AlignToByte();
  EXPECT_EQ(reader.bytePos, 3);
  EXPECT_EQ(reader.bitPos, 0);
  reader.AlignToByte();
  EXPECT_EQ(reader.bytePos, 3);
}

// Fields of every width 0..32 at every bit offset, written with the
// writer's register, word flushes, partial flushes and copies in between,
// and read back in order.
TEST(BitWriterTest, FieldsOfEveryWidthReadBackInOrder) {
  std::mt19937 rng(7);
  struct Field {
    uint32_t value;
    int width;
  };
  std::vector<Field> fields;
  for (int i = 0; i < 3000; i++) {
    const int width = static_cast<int>(rng() % 33);
    const uint32_t value = width == 32 ? static_cast<uint32_t>(rng())
                                       : static_cast<uint32_t>(rng()) & ((1u << width) - 1);
    fields.push_back({value, width});
  }
  BitWriter writer;
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  for (size_t i = 0; i < fields.size(); i++) {
    writer.PutBits(fields[i].value, fields[i].width);
    bits += static_cast<size_t>(fields[i].width);
    if (i % 97 == 0) writer.Flush();
    if (i % 211 == 0) writer = BitWriter(writer);  // a copy goes on alike
    if (i % 389 == 0) {
      writer.Flush();
      bytes.insert(bytes.end(), writer.Bytes(), writer.Bytes() + writer.ByteCount());
      writer.DropBytes();
    }
    ASSERT_EQ(bytes.size() * 8 + writer.BitCount(), bits);
  }
  const std::vector<uint8_t> rest = test::TakeBytes(writer);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  ASSERT_EQ(bytes.size(), (bits + 7) / 8);
  ASSERT_LT(bytes.size(), static_cast<size_t>(BitReader::kBufferSize));

  BitReader reader;
  std::memcpy(reader.buffer, bytes.data(), bytes.size());
  for (const Field& f : fields) {
    uint32_t got = 0;
    if (f.width > 16) {
      got = reader.ReadBits(16) << (f.width - 16);
      got |= reader.ReadBits(f.width - 16);
    } else if (f.width > 0) {
      got = reader.ReadBits(f.width);
    }
    ASSERT_EQ(got, f.value) << "width " << f.width;
  }
}

TEST(BitReaderTest, ReadNumberForms) {
  struct Case {
    const char* bits;
    uint32_t value;
    int consumed;
  };
  const Case cases[] = {
      {"00 1111", 15, 6},
      {"00 0000", 0, 6},
      {"01 0000 11111111", 0xFFFFFFFFu, 14},
      {"01 0000 00000000", 0xFFFFFF00u, 14},
      {"01 0001 0000", 16, 10},
      {"01 1111 1111", 255, 10},
      {"10 1010101111001101", 0xABCD, 18},
      {"11 0001001000110100 0101011001111000", 0x12345678u, 34},
  };
  BitReader reader;
  for (const Case& c : cases) {
    // Start off the byte boundary too: the forms must not depend on alignment.
    for (int offset : {0, 3}) {
      LoadBits(reader, std::string(offset, '1') + c.bits + "1111111111111111");
      reader.SkipBits(offset);
      EXPECT_EQ(reader.ReadNumber(), c.value) << c.bits << " at " << offset;
      EXPECT_EQ(Consumed(reader) - offset, c.consumed) << c.bits;
    }
  }
}

// The limit search exactly as the format describes it, without any lookup.
struct ReferenceTable {
  uint32_t limit[16] = {};
  uint32_t first[16] = {};
  std::vector<uint32_t> sorted;
  uint32_t count = 0;

  explicit ReferenceTable(const std::vector<uint8_t>& lengths) {
    count = static_cast<uint32_t>(lengths.size());
    sorted.assign(count, 0);
    uint32_t lenCount[16] = {};
    for (uint8_t l : lengths) lenCount[l & 15]++;
    lenCount[0] = 0;
    uint32_t code = 0;
    for (int l = 1; l <= 15; l++) {
      code = (code + lenCount[l]) * 2;
      limit[l] = std::min<uint32_t>(code << (15 - l), 0xFFFF);
      first[l] = first[l - 1] + lenCount[l - 1];
    }
    uint32_t next[16];
    std::memcpy(next, first, sizeof next);
    for (uint32_t i = 0; i < count; i++) {
      if (lengths[i] & 15) sorted[next[lengths[i] & 15]++] = i;
    }
  }

  // Symbol and consumed length for the 16 peeked bits.
  std::pair<uint32_t, int> Decode(uint32_t peek) const {
    const uint32_t bits = peek & 0xFFFE;
    int l = 15;
    for (int k = 1; k <= 14; k++) {
      if (bits < limit[k]) {
        l = k;
        break;
      }
    }
    uint32_t index = first[l] + ((bits - limit[l - 1]) >> (16 - l));
    if (index >= count) index = 0;
    return {sorted[index], l};
  }
};

TEST(HuffmanTableTest, AllZeroLengthsDecodeSymbolZeroWithFifteenBits) {
  BitReader reader;
  std::vector<uint8_t> lengths(20, 0);
  HuffmanTable table;
  table.BuildTable(lengths.data(), 20);
  for (const char* bits : {"0000000000000000", "1111111111111111", "1010011100001111"}) {
    LoadBits(reader, std::string(bits) + "00000000");
    EXPECT_EQ(table.DecodeSymbol(reader), 0u);
    EXPECT_EQ(Consumed(reader), 15);
  }
}

TEST(HuffmanTableTest, SingleCodeOfLengthOne) {
  BitReader reader;
  HuffmanTable table;
  std::vector<uint8_t> lengths(20, 0);
  lengths[7] = 1;
  table.BuildTable(lengths.data(), 20);
  for (int l = 1; l <= 15; l++) EXPECT_EQ(table.codeLimit[l], 0x8000u) << l;

  LoadBits(reader, "0111111111111111");
  EXPECT_EQ(table.DecodeSymbol(reader), 7u);
  EXPECT_EQ(Consumed(reader), 1);

  // A 1 bit: 15 bits consumed, position 1 + ((bits - 0x8000) >> 1), which
  // holds 0 below the symbol count and falls back to position 0 (symbol 7)
  // from it on.
  LoadBits(reader, "1000000000000000");
  EXPECT_EQ(table.DecodeSymbol(reader), 0u);
  EXPECT_EQ(Consumed(reader), 15);
  LoadBits(reader, "1000000000010010");  // position 1 + 9 = 10 < 20
  EXPECT_EQ(table.DecodeSymbol(reader), 0u);
  LoadBits(reader, "1000000000100110");  // position 1 + 19 = 20: past the count
  EXPECT_EQ(table.DecodeSymbol(reader), 7u);
  EXPECT_EQ(Consumed(reader), 15);
}

TEST(HuffmanTableTest, CompleteCodeWithFifteenBitCodesDecodesEveryPattern) {
  // Lengths 1..14 and two codes of 15: complete; codeLimit[15] is capped.
  std::vector<uint8_t> lengths;
  for (int l = 1; l <= 14; l++) lengths.push_back(static_cast<uint8_t>(l));
  lengths.push_back(15);
  lengths.push_back(15);
  HuffmanTable table;
  table.BuildTable(lengths.data(), static_cast<int>(lengths.size()));
  EXPECT_EQ(table.codeLimit[15], 0xFFFFu);

  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  BitReader reader;
  for (size_t s = 0; s < lengths.size(); s++) {
    BitWriter writer;
    writer.PutBits(codes[s], lengths[s]);
    writer.PutBits(0x5A5A5, 20);  // whatever follows
    const std::vector<uint8_t> bytes = test::TakeBytes(writer);
    std::memcpy(reader.buffer, bytes.data(), bytes.size());
    reader.Reset();
    EXPECT_EQ(table.DecodeSymbol(reader), s);
    EXPECT_EQ(Consumed(reader), lengths[s]);
  }
}

// Random tables of every size the decoder uses, complete or not, over-full
// or empty, and random bits at every bit offset: the table must agree with
// the plain limit search on symbol and length.
TEST(HuffmanTableTest, MatchesTheLimitSearchOnRandomTablesAndBits) {
  std::mt19937 rng(20261214);
  BitReader reader;
  HuffmanTable table;
  const int sizes[] = {17, 20, 28, 60, 299};
  for (int round = 0; round < 400; round++) {
    const int count = sizes[round % 5];
    std::vector<uint8_t> lengths(count, 0);
    switch (round % 4) {
      case 0:  // anything: mostly over-full
        for (auto& l : lengths) l = rng() % 16;
        break;
      case 1:  // sparse: mostly incomplete
        for (auto& l : lengths) l = rng() % 4 == 0 ? 1 + rng() % 15 : 0;
        break;
      case 2: {  // complete codes from random frequencies, with long codes
        std::vector<uint64_t> freq(count);
        for (auto& f : freq) f = rng() % 3 == 0 ? 0 : (1ull << (rng() % 24)) + rng() % 7;
        const std::vector<uint8_t> built = LimitedCodeLengths(freq, 15);
        lengths.assign(built.begin(), built.end());
        break;
      }
      default:  // a handful of symbols
        for (int k = rng() % 4; k >= 0; k--) lengths[rng() % count] = 1 + rng() % 15;
        break;
    }
    // High bits above the low four must be ignored.
    for (auto& l : lengths) l |= (rng() % 8 == 0) ? 0x30 : 0;
    table.BuildTable(lengths.data(), count);
    const ReferenceTable ref(lengths);

    for (int n = 0; n < 300; n++) {
      const uint32_t raw = static_cast<uint32_t>(rng());
      reader.buffer[0] = raw >> 24;
      reader.buffer[1] = raw >> 16;
      reader.buffer[2] = raw >> 8;
      reader.buffer[3] = raw;
      reader.Reset();
      reader.bitPos = n % 8;
      const uint32_t peek = reader.PeekBits();
      const auto [symbol, length] = ref.Decode(peek);
      ASSERT_EQ(table.DecodeSymbol(reader), symbol) << "round " << round << " peek " << peek;
      ASSERT_EQ(Consumed(reader), n % 8 + length) << "round " << round << " peek " << peek;
    }
  }
}

// Every 16-bit pattern of tables whose codes reach past the quick bits:
// complete ones with codes up to 15 bits, an over-full one, a single long
// code, and one where the patterns past every code run past the symbol
// count (their symbol changes inside a quick slot).
TEST(HuffmanTableTest, EveryPatternOfLongCodesMatchesTheLimitSearch) {
  std::vector<std::vector<uint8_t>> sets;
  std::vector<uint8_t> deep;  // 1, 2, .. 14 and two of 15
  for (int l = 1; l <= 14; l++) deep.push_back(static_cast<uint8_t>(l));
  deep.push_back(15);
  deep.push_back(15);
  sets.push_back(deep);
  std::mt19937 rng(99);
  std::vector<uint64_t> freq(299);
  for (auto& f : freq) f = 1 + (rng() % 2 == 0 ? rng() % 3 : (1ull << (rng() % 30)));
  sets.push_back(LimitedCodeLengths(freq, 15));  // a main table with long codes
  std::vector<uint8_t> overFull(60, 11);  // one code of each length 1..9, then too many of 11
  for (int l = 1; l <= 9; l++) overFull[l - 1] = static_cast<uint8_t>(l);
  sets.push_back(overFull);
  std::vector<uint8_t> single(28, 0);
  single[5] = 13;
  sets.push_back(single);
  std::vector<uint8_t> sparse(17, 0);  // few codes: the search index passes 17
  sparse[3] = 2;
  sparse[9] = 14;
  sets.push_back(sparse);

  BitReader reader;
  for (size_t n = 0; n < sets.size(); n++) {
    HuffmanTable table;
    table.BuildTable(sets[n].data(), static_cast<int>(sets[n].size()));
    const ReferenceTable ref(sets[n]);
    for (uint32_t peek = 0; peek < 0x10000; peek++) {
      reader.buffer[0] = static_cast<uint8_t>(peek >> 8);
      reader.buffer[1] = static_cast<uint8_t>(peek);
      reader.buffer[2] = 0;
      reader.Reset();
      const auto [symbol, length] = ref.Decode(peek);
      ASSERT_EQ(table.DecodeSymbol(reader), symbol) << "set " << n << " peek " << peek;
      ASSERT_EQ(Consumed(reader), length) << "set " << n << " peek " << peek;
    }
  }
}

}  // namespace
}  // namespace zub
