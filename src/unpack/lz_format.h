// The LZ block format's arithmetic, in one place for the decoder, the
// packer's token writer and its compressor: alphabets, the length, distance
// and short-distance slots with their mappings both ways, the low-distance
// code, the lengthening of far matches, and the coding of a table set's code
// lengths.
#pragma once

#include <cstdint>

namespace zub {

inline constexpr uint32_t kWindowSize = 0x400000;
inline constexpr uint32_t kWindowMask = kWindowSize - 1;

// Alphabet sizes of the five code tables, and their total (the code lengths
// of one table set, in this order).
inline constexpr int kMainSymbols = 299;
inline constexpr int kDistanceSymbols = 60;
inline constexpr int kLowDistanceSymbols = 17;
inline constexpr int kRepeatLengthSymbols = 28;
inline constexpr int kBitLengthSymbols = 20;
inline constexpr int kTableLengths =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;  // 404

// The four tables a table set codes, in the order of their lengths.
enum LzTable : int { kMainTable, kDistanceTable, kLowDistanceTable, kRepeatLengthTable };
inline constexpr int kLzTableCount = 4;
inline constexpr int kLzTableSymbols[kLzTableCount] = {kMainSymbols, kDistanceSymbols,
                                                       kLowDistanceSymbols, kRepeatLengthSymbols};
// The largest alphabet, for arrays indexed by any table's symbols.
inline constexpr int kLargestAlphabet = kMainSymbols;
// Code lengths are 4-bit values; 0 means the symbol has no code.
inline constexpr int kMaxCodeLength = 15;

// Main alphabet.
inline constexpr uint32_t kSymEndOfBlock = 256;
inline constexpr uint32_t kSymFilter = 257;
inline constexpr uint32_t kSymRepeatLast = 258;
inline constexpr uint32_t kSymOldDistance = 259;  // 259..262: oldDistances[0..3]
inline constexpr uint32_t kSymShortMatch = 263;   // 263..270: length 2, close distance
inline constexpr uint32_t kSymLongMatch = 271;    // 271..298: length slot 0..27

// Low-distance alphabet: 0..15 the low four bits; this symbol reuses the
// previous ones for this and the next 15 distances.
inline constexpr uint32_t kLowDistanceRepeat = 16;
inline constexpr int32_t kLowDistanceRunLength = 15;
inline constexpr uint32_t kLowDistanceBits = 4;
// Distance slots from this one on take their low four extra bits from the
// low-distance code; the slots before it write all their extra bits.
inline constexpr uint32_t kFirstLowCodedSlot = 10;

// Distances from this value on lengthen a long match by one byte, and from
// the second by one more.
inline constexpr uint32_t kLongerMatchDistance1 = 0x2000;
inline constexpr uint32_t kLongerMatchDistance2 = 0x40000;

// Lengths: a long match is its coded length (0..255, a length slot and
// extra bits) plus kMinLongMatch plus the far-distance bonus; a match at an
// old distance is its coded length plus kMinOldMatch; a short match is
// always kShortMatchLength bytes at a distance of at most kMaxShortDistance.
inline constexpr uint32_t kLengthSlots = 28;
inline constexpr uint32_t kMaxCodedLength = 255;
inline constexpr uint32_t kMinLongMatch = 3;
inline constexpr uint32_t kMinOldMatch = 2;
inline constexpr uint32_t kShortMatchLength = 2;
inline constexpr uint32_t kShortDistanceSlots = 8;
inline constexpr uint32_t kMaxShortDistance = 256;
inline constexpr uint32_t kMaxLongMatch = kMaxCodedLength + kMinLongMatch + 2;  // 260
inline constexpr uint32_t kMaxOldMatch = kMaxCodedLength + kMinOldMatch;        // 257

// Bytes a long match at this distance gains over its coded length.
constexpr uint32_t LongMatchBonus(uint32_t distance) {
  return (distance >= kLongerMatchDistance1 ? 1 : 0) + (distance >= kLongerMatchDistance2 ? 1 : 0);
}
// The shortest and longest long match at this distance.
constexpr uint32_t LengthFloor(uint32_t distance) {
  return kMinLongMatch + LongMatchBonus(distance);
}
constexpr uint32_t LengthCap(uint32_t distance) {
  return kMaxCodedLength + LengthFloor(distance);
}

inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                            12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                            64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint8_t kShortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortDistanceBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: 4 slots with no extra bits, 2 for each of 1..15 extra bits,
// 14 with 16 and 12 with 18; each base is the sum of the ranges before it.
struct DistanceSlots {
  uint32_t base[kDistanceSymbols];
  uint8_t bits[kDistanceSymbols];
};

constexpr DistanceSlots MakeDistanceSlots() {
  DistanceSlots slots{};
  int slot = 0;
  uint32_t base = 0;
  for (int n = 0; n <= 18; n++) {
    const int count = n == 0 ? 4 : n <= 15 ? 2 : n == 16 ? 14 : n == 18 ? 12 : 0;
    for (int i = 0; i < count; i++) {
      slots.base[slot] = base;
      slots.bits[slot] = static_cast<uint8_t>(n);
      base += 1u << n;
      slot++;
    }
  }
  return slots;
}

inline constexpr DistanceSlots kDistanceSlots = MakeDistanceSlots();
static_assert(kDistanceSlots.base[10] == 32 && kDistanceSlots.bits[10] == 4);
static_assert(kDistanceSlots.base[33] == 98304 && kDistanceSlots.bits[33] == 15);
static_assert(kDistanceSlots.base[34] == 131072 && kDistanceSlots.bits[34] == 16);
static_assert(kDistanceSlots.base[47] == 983040 && kDistanceSlots.base[48] == 1048576);
static_assert(kDistanceSlots.base[59] + (1u << kDistanceSlots.bits[59]) == kWindowSize);
static_assert(kDistanceSlots.bits[kFirstLowCodedSlot] == kLowDistanceBits &&
              kDistanceSlots.bits[kFirstLowCodedSlot - 1] < kLowDistanceBits);

// ---- mappings from values to slots (the packer's direction) ----

// Length slot of a coded length 0..kMaxCodedLength.
struct LengthSlotTable {
  uint8_t slot[kMaxCodedLength + 1];
};

constexpr LengthSlotTable MakeLengthSlotTable() {
  LengthSlotTable table{};
  for (uint32_t coded = 0; coded <= kMaxCodedLength; coded++) {
    uint32_t s = kLengthSlots - 1;
    while (kLengthBase[s] > coded) s--;
    table.slot[coded] = static_cast<uint8_t>(s);
  }
  return table;
}

inline constexpr LengthSlotTable kLengthSlotOf = MakeLengthSlotTable();

constexpr uint32_t LengthSlot(uint32_t codedLength) {
  return kLengthSlotOf.slot[codedLength];
}

// Distance slot of distance - 1 (0..kWindowSize - 1): the slot layout above
// in closed form. Up to 0x20000 two slots share each extra-bit count n and
// start at 2^(n+1) and 3 * 2^n; beyond, the 16-bit and 18-bit slots follow
// evenly.
constexpr uint32_t DistanceSlot(uint32_t rest) {
  if (rest < 4) return rest;
  if (rest < 0x20000) {
    const uint32_t n = 30 - static_cast<uint32_t>(__builtin_clz(rest));
    return 2 + 2 * n + ((rest >> n) & 1);
  }
  if (rest < 0x100000) return 34 + ((rest - 0x20000) >> 16);
  return 48 + ((rest - 0x100000) >> 18);
}

constexpr bool DistanceSlotMatchesLayout() {
  for (uint32_t d = 0; d < kDistanceSymbols; d++) {
    const uint32_t first = kDistanceSlots.base[d];
    const uint32_t last = first + (1u << kDistanceSlots.bits[d]) - 1;
    if (DistanceSlot(first) != d || DistanceSlot(last) != d) return false;
  }
  return true;
}
static_assert(DistanceSlotMatchesLayout());

// Short-distance slot of distance - 1 (0..kMaxShortDistance - 1).
constexpr uint32_t ShortDistanceSlot(uint32_t rest) {
  uint32_t i = kShortDistanceSlots - 1;
  while (kShortDistanceBase[i] > rest) i--;
  return i;
}
static_assert(kShortDistanceBase[kShortDistanceSlots - 1] +
                  (1u << kShortDistanceBits[kShortDistanceSlots - 1]) ==
              kMaxShortDistance);

// ---- PPMd blocks ----

// After the escape character, the next decoded character says what follows.
enum PpmEscape : int32_t {
  kPpmNewTables = 0,  // a new block, LZ or PPMd
  kPpmEndOfData = 2,  // the entry's data ends
  kPpmFilter = 3,     // a filter definition in decoded characters
  kPpmLongMatch = 4,  // three distance bytes (high first) and a length byte
  kPpmByteRun = 5,    // a length byte: a run of the last byte
};
inline constexpr uint32_t kPpmMatchMinLength = 32;
inline constexpr uint32_t kPpmMatchDistanceBias = 2;
inline constexpr uint32_t kPpmRunMinLength = 4;
inline constexpr uint32_t kMaxPpmMatch = 255 + kPpmMatchMinLength;  // 287

// ---- filter definitions (main symbol 257, or the PPMd escape 3) ----

// The first byte's low three bits give the size of the definition's body:
// 0..5 are the sizes 1..6; kFilterSize8Bit means an 8-bit field holding the
// size - 7 follows, kFilterSize16Bit a 16-bit field holding the size. The
// high five bits are the definition's flags.
inline constexpr uint32_t kFilterSizeMask = 7;
inline constexpr uint32_t kFilterSize8Bit = 6;
inline constexpr uint32_t kFilterSize16Bit = 7;
inline constexpr uint32_t kFilterSize8BitBias = kFilterSize8Bit + 1;
inline constexpr uint32_t kFilterFlagsMask = 0xF8;

// ---- the coding of a table set's lengths ----

// The 20 bit-length lengths are 4-bit fields; 15 is an escape whose next
// field Z is the length 15 itself when 0, else a run of Z + 2 zero lengths.
inline constexpr uint32_t kBitLengthEscape = 15;
inline constexpr uint32_t kBitLengthZeroRunBias = 2;

// Reads the 20 bit-length lengths; next() yields the next 4-bit field.
template <typename NextField>
inline void ReadBitLengthFields(uint8_t (&lengths)[kBitLengthSymbols], NextField next) {
  for (int i = 0; i < kBitLengthSymbols; i++) {
    const uint32_t length = next();
    if (length != kBitLengthEscape) {
      lengths[i] = static_cast<uint8_t>(length);
      continue;
    }
    uint32_t zeros = next();
    if (zeros == 0) {
      lengths[i] = static_cast<uint8_t>(kBitLengthEscape);
      continue;
    }
    for (zeros += kBitLengthZeroRunBias; zeros > 0 && i < kBitLengthSymbols; zeros--) {
      lengths[i++] = 0;
    }
    i--;  // on the last zero written
  }
}

// The bit-length alphabet: 0..15 a length (or its difference to the
// previous set's), then runs: 16 and 17 repeat the length before, 18 and 19
// write zeros; the even codes take a 3-bit count field (3..10), the odd
// ones a 7-bit field (11..138).
inline constexpr uint32_t kFirstRunCode = 16;
inline constexpr uint32_t kFirstZeroRunCode = 18;
inline constexpr uint32_t kShortRunBits = 3;
inline constexpr uint32_t kLongRunBits = 7;
inline constexpr uint32_t kShortRunMin = 3;
inline constexpr uint32_t kLongRunMin = 11;
inline constexpr uint32_t kLongestRun = kLongRunMin + (1u << kLongRunBits) - 1;  // 138

constexpr uint32_t RunFieldBits(uint32_t code) {
  return (code & 1) == 0 ? kShortRunBits : kLongRunBits;
}
constexpr uint32_t RunCount(uint32_t code, uint32_t field) {
  return field + ((code & 1) == 0 ? kShortRunMin : kLongRunMin);
}

// Applies one code of the bit-length alphabet (with its run field) at
// position *at of the table lengths, against the previous set's lengths
// `base` (zeros when the set is not delta coded). A repeat at the very start
// has no length before it and repeats 0.
inline void ApplyLengthCode(uint32_t code, uint32_t field, const uint8_t* base, uint8_t* lengths,
                            int* at) {
  int i = *at;
  if (code < kFirstRunCode) {
    lengths[i] = static_cast<uint8_t>((code + base[i]) & 15);
    *at = i + 1;
    return;
  }
  const uint32_t count = RunCount(code, field);
  const uint8_t value = code >= kFirstZeroRunCode || i == 0 ? 0 : lengths[i - 1];
  for (uint32_t k = 0; k < count && i < kTableLengths; k++) lengths[i++] = value;
  *at = i;
}

}  // namespace zub
