// The packer's one model of LZ tokens: what a token is, how it moves the
// decoder's match state, and which symbols and extra-bit fields code it.
// The compressor's parsers, its block coder and the token writer all go
// through EncodeToken, so a token is coded the same way wherever it is
// counted, priced or written.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pack/lz_code_builder.h"
#include "unpack/lz_format.h"

namespace zub {

enum class LzTokenKind : uint8_t {
  Literal,
  LongMatch,
  ShortMatch,
  RepeatLast,
  OldDistance,
  Filter,  // a filter for a block starting a little ahead; produces no bytes
};

// How a long match at a low-coded distance codes its low four bits.
enum LzLowMark : uint8_t {
  kLowExplicit = 0,     // its own low-distance symbol
  kLowStartRepeat = 1,  // the repeat symbol: the previous low bits, for 16 distances
  kLowRepeated = 2,     // no symbol: a repeat started before covers it
};

struct LzToken {
  LzTokenKind kind = LzTokenKind::Literal;
  // Literal: the byte. OldDistance: the index 0..3. LongMatch: its LzLowMark.
  // Filter: its LzFilterKind.
  uint8_t value = 0;
  uint16_t length = 0;    // bytes produced (not for literals and RepeatLast)
  uint32_t distance = 0;  // long and short matches

  static LzToken Literal(uint8_t byte) { return {LzTokenKind::Literal, byte, 1, 0}; }
  // length as the decoder produces it (coded length, kMinLongMatch and the
  // far-distance bonus); lowRepeat asks for the low-distance repeat symbol.
  static LzToken LongMatch(uint32_t length, uint32_t distance, bool lowRepeat = false) {
    if (length > 0xFFFF) throw std::invalid_argument("match length out of range");
    return {LzTokenKind::LongMatch, lowRepeat ? kLowStartRepeat : kLowExplicit,
            static_cast<uint16_t>(length), distance};
  }
  static LzToken ShortMatch(uint32_t distance) {
    return {LzTokenKind::ShortMatch, 0, kShortMatchLength, distance};
  }
  static LzToken RepeatLast() { return {LzTokenKind::RepeatLast, 0, 0, 0}; }
  // A filter of the given kind for the block that starts offset bytes after
  // the token that follows begins. Its length and channel count share the
  // distance field (FilterBlockLength, FilterChannels).
  static LzToken Filter(uint8_t kind, uint32_t offset, uint32_t blockLength, uint32_t channels) {
    if (offset > 0xFFFF || blockLength > 0xFFFFFF || channels > 0xFF) {
      throw std::invalid_argument("filter token out of range");
    }
    return {LzTokenKind::Filter, kind, static_cast<uint16_t>(offset), blockLength | channels << 24};
  }
  uint32_t FilterBlockLength() const { return distance & 0xFFFFFF; }
  uint32_t FilterChannels() const { return distance >> 24; }
  static LzToken OldDistance(uint32_t index, uint32_t length) {
    if (index > 3) throw std::invalid_argument("old distance index");
    if (length > 0xFFFF) throw std::invalid_argument("match length out of range");
    return {LzTokenKind::OldDistance, static_cast<uint8_t>(index), static_cast<uint16_t>(length),
            0};
  }
};

// The decoder's match state that tokens move: the four last distances
// (index 0 the newest) and the last match.
struct LzMatchState {
  uint32_t reps[4] = {};
  uint32_t lastLength = 0;
  uint32_t lastDistance = 0;

  void Push(uint32_t distance) {
    reps[3] = reps[2];
    reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = distance;
  }
  // A repeat of the last match keeps the state; a literal too.
  void Apply(const LzToken& t) {
    switch (t.kind) {
      case LzTokenKind::LongMatch:
      case LzTokenKind::ShortMatch:
        Push(t.distance);
        lastLength = t.length;
        lastDistance = t.distance;
        break;
      case LzTokenKind::OldDistance: {
        const uint32_t d = reps[t.value];
        for (uint32_t i = t.value; i > 0; i--) reps[i] = reps[i - 1];
        reps[0] = d;
        lastLength = t.length;
        lastDistance = d;
        break;
      }
      default:
        break;
    }
  }
};

// True when a long match at this distance takes low-distance coding.
inline bool IsLowCoded(uint32_t distance) {
  return DistanceSlot(distance - 1) >= kFirstLowCodedSlot;
}

// Hands the symbols and fields that code t to sink, in stream order:
// sink.Symbol(LzTable, symbol) and sink.Bits(value, count). The token's
// lengths and distances must be in the format's range (the token writer
// checks them first).
template <typename Sink>
inline void EncodeToken(const LzToken& t, Sink& sink) {
  switch (t.kind) {
    case LzTokenKind::Literal:
      sink.Symbol(kMainTable, t.value);
      break;
    case LzTokenKind::LongMatch: {
      const uint32_t coded = t.length - LengthFloor(t.distance);
      const uint32_t slot = LengthSlot(coded);
      sink.Symbol(kMainTable, kSymLongMatch + slot);
      sink.Bits(coded - kLengthBase[slot], kLengthBits[slot]);
      const uint32_t rest = t.distance - 1;
      const uint32_t d = DistanceSlot(rest);
      const uint32_t extra = rest - kDistanceSlots.base[d];
      const uint32_t bits = kDistanceSlots.bits[d];
      sink.Symbol(kDistanceTable, d);
      if (d >= kFirstLowCodedSlot) {
        sink.Bits(extra >> kLowDistanceBits, bits - kLowDistanceBits);
        if (t.value == kLowExplicit) sink.Symbol(kLowDistanceTable, extra & 15);
        if (t.value == kLowStartRepeat) sink.Symbol(kLowDistanceTable, kLowDistanceRepeat);
      } else {
        sink.Bits(extra, bits);
      }
      break;
    }
    case LzTokenKind::ShortMatch: {
      const uint32_t rest = t.distance - 1;
      const uint32_t s = ShortDistanceSlot(rest);
      sink.Symbol(kMainTable, kSymShortMatch + s);
      sink.Bits(rest - kShortDistanceBase[s], kShortDistanceBits[s]);
      break;
    }
    case LzTokenKind::RepeatLast:
      sink.Symbol(kMainTable, kSymRepeatLast);
      break;
    case LzTokenKind::Filter:
      // The definition's bytes follow; only the symbol is counted.
      sink.Symbol(kMainTable, kSymFilter);
      break;
    case LzTokenKind::OldDistance: {
      const uint32_t coded = t.length - kMinOldMatch;
      const uint32_t slot = LengthSlot(coded);
      sink.Symbol(kMainTable, kSymOldDistance + t.value);
      sink.Symbol(kRepeatLengthTable, slot);
      sink.Bits(coded - kLengthBase[slot], kLengthBits[slot]);
      break;
    }
  }
}

// Symbol counts of the four tables.
struct LzSymbolCounts {
  uint32_t count[kLzTableCount][kLargestAlphabet];

  void Clear() { std::memset(count, 0, sizeof count); }
  void Symbol(int table, uint32_t symbol) { count[table][symbol]++; }
  void Bits(uint32_t, uint32_t) {}
  void Count(const LzToken& t) { EncodeToken(t, *this); }
  void Add(const LzSymbolCounts& other) {
    for (int t = 0; t < kLzTableCount; t++) {
      for (int s = 0; s < kLzTableSymbols[t]; s++) count[t][s] += other.count[t][s];
    }
  }
};

// The codes of a table set: per table and symbol, the code length (0: no
// code) and the canonical code.
struct LzCodes {
  uint8_t length[kLzTableCount][kLargestAlphabet] = {};
  uint32_t code[kLzTableCount][kLargestAlphabet] = {};

  // From the 404 lengths of a table set; throws when a table is over-full.
  void Set(const uint8_t* lengths) {
    for (int t = 0; t < kLzTableCount; t++) {
      const std::vector<uint8_t> l(lengths, lengths + kLzTableSymbols[t]);
      const std::vector<uint32_t> c = CanonicalCodes(l);
      for (int s = 0; s < kLzTableSymbols[t]; s++) {
        length[t][s] = l[s];
        code[t][s] = c[s];
      }
      lengths += kLzTableSymbols[t];
    }
  }
};

// Length-limited code lengths of all four tables for the counts, as the 404
// lengths of a table set.
void LengthsForCounts(const LzSymbolCounts& counts, uint8_t* lengths);

}  // namespace zub
