// Canonical prefix-code table of the LZ decoder.
//
// Code lengths are 0..15 (0: the symbol does not occur). Within one length,
// codes go to symbols in increasing order, and all codes of a length lie
// numerically above, left-justified, every shorter code. The lengths are not
// checked: an incomplete or over-full set still gives a table, and any bit
// pattern decodes to some symbol by the limit search (the first length
// whose limit lies above the pattern; a pattern that names no existing code
// decodes as sortedSymbols[0], or as 0 past the used symbols).
//
// Decoding is one lookup of the leading kQuickBits bits in the quick table,
// and for codes longer than that a second one in a second-level table of
// kSubBits more bits. BuildTable fills both from the limit search, so every
// 15-bit pattern decodes exactly as the search would decode it.
//
// An entry, 32 bits:
//   bits 0..3    the code's length, the bits to consume (1..15); 0 marks a
//                pointer to a second-level table
//   bits 4..31   the symbol's payload: what the table's owner stores for it
//                (by default the symbol at kValueShift); in a pointer,
//                bits 16..31 hold the index of its second-level table
// so a decoder can keep in the entry what it needs of the symbol (a kind, a
// base, an extra-bit count) and take it with the code in one lookup.
#pragma once

#include <cstdint>

#include "unpack/bit_stream.h"
#include "unpack/lz_format.h"

namespace zub {

class HuffmanTable {
 public:
  static constexpr int kMaxSymbols = kLargestAlphabet;  // the largest alphabet served
  static constexpr int kQuickBits = 10;
  static constexpr int kSubBits = kMaxCodeLength - kQuickBits;
  static constexpr uint32_t kLengthMask = 15;
  static constexpr int kValueShift = 16;

  // Allocates room for alphabets of up to maxSymbols symbols (an
  // allocation failure is the fatal out-of-memory stop).
  explicit HuffmanTable(int maxSymbols = kMaxSymbols);
  ~HuffmanTable();
  HuffmanTable(const HuffmanTable&) = delete;
  HuffmanTable& operator=(const HuffmanTable&) = delete;

  // Builds the table for symbols 0..count-1 (count <= the table's
  // maxSymbols) from the low four bits of count length bytes. payloads,
  // when given, holds each symbol's payload (its low four bits zero).
  void BuildTable(const uint8_t* lengths, int count, const uint32_t* payloads = nullptr);

  // The entry of the code that starts the 16 peeked bits (the first in bit
  // 15; bit 0 is never needed).
  uint32_t Lookup(uint32_t peeked) const { return Lookup(entries_, peeked); }
  // The same on the entries of a table, for loops that keep them at hand.
  const uint32_t* Entries() const { return entries_; }
  static uint32_t Lookup(const uint32_t* entries, uint32_t peeked) {
    uint32_t entry = entries[peeked >> (16 - kQuickBits)];
    if ((entry & kLengthMask) == 0) {
      entry = entries[(entry >> kValueShift) + ((peeked >> 1) & ((1u << kSubBits) - 1))];
    }
    return entry;
  }
  // Consumes one code; returns its value field (the symbol, for a table
  // built without payloads).
  uint32_t DecodeSymbol(BitReader& reader) const {
    const uint32_t entry = Lookup(reader.PeekBits());
    reader.SkipBits(static_cast<int32_t>(entry & kLengthMask));
    return entry >> kValueShift;
  }

  uint32_t symbolCount = 0;
  // Exclusive upper bound of the codes of length <= L, left-justified to 16
  // bits and capped at 0xFFFF; codeLimit[0] is 0.
  uint32_t codeLimit[16] = {};
  // Index in sortedSymbols of the first symbol with a code of length L.
  uint32_t firstIndex[16] = {};
  uint16_t sortedSymbols[kMaxSymbols] = {};

 private:
  // The symbol the limit search gives for a pattern (bit 0 ignored) whose
  // code length it found to be `length`.
  uint32_t SymbolOf(uint32_t bits, uint32_t length) const;

  [[maybe_unused]] int maxSymbols_;  // checked by debug assertions
  uint32_t* entries_;  // the quick table, then the second-level tables
};

}  // namespace zub
