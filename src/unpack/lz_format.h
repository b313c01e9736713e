// Constants of the LZ block format shared by the decoder and the packer's
// bitstream writer: alphabets, the length and distance slot tables.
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

// Distances from this value on lengthen a long match by one byte, and from
// the second by one more.
inline constexpr uint32_t kLongerMatchDistance1 = 0x2000;
inline constexpr uint32_t kLongerMatchDistance2 = 0x40000;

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

}  // namespace zub
