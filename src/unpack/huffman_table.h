// Canonical prefix-code table of the LZ decoder.
//
// Code lengths are 0..15 (0: the symbol does not occur). Within one length,
// codes go to symbols in increasing order, and all codes of a length lie
// numerically above, left-justified, every shorter code. The lengths are not
// checked: an incomplete or over-full set still gives a table, and any bit
// pattern decodes to some symbol by the same limit search (a pattern that
// names no existing code decodes as sortedSymbols[0]).
//
// Decoding first looks up the leading kQuickBits bits in a table prepared by
// BuildTable; patterns whose code length is not settled by those bits fall
// back to the limit search. Both give exactly the result of the search.
#pragma once

#include <cstdint>

#include "unpack/bit_stream.h"

namespace zub {

class HuffmanTable {
 public:
  static constexpr int kMaxSymbols = 299;  // the main alphabet, the largest served
  static constexpr int kQuickBits = 10;

  // Builds the table for symbols 0..count-1 (count <= kMaxSymbols) from the
  // low four bits of count length bytes.
  void BuildTable(const uint8_t* lengths, int count);

  // The symbol whose code starts the 16 peeked bits; *length receives the
  // number of bits it takes. DecodeSymbol without the reader.
  uint32_t DecodePeeked(uint32_t peeked, uint32_t* length) const {
    const uint32_t bits = peeked & 0xFFFE;
    const uint32_t quick = quickTable[bits >> (16 - kQuickBits)];
    if (quick != 0) {
      *length = quick >> 12;
      return quick & 0xFFF;
    }
    *length = LengthOf(bits);
    return SymbolOf(bits, *length);
  }
  uint32_t DecodeSymbol(BitReader& reader) const {
    const uint32_t bits = reader.PeekBits() & 0xFFFE;
    const uint32_t quick = quickTable[bits >> (16 - kQuickBits)];
    if (quick != 0) {
      reader.SkipBits(quick >> 12);
      return quick & 0xFFF;
    }
    return DecodeSlow(reader, bits);
  }

  uint32_t symbolCount = 0;
  // Exclusive upper bound of the codes of length <= L, left-justified to 16
  // bits and capped at 0xFFFF; codeLimit[0] is 0.
  uint32_t codeLimit[16] = {};
  // Index in sortedSymbols of the first symbol with a code of length L.
  uint32_t firstIndex[16] = {};
  uint16_t sortedSymbols[kMaxSymbols] = {};

 private:
  // The code length the limit search gives for 15 left-justified bits.
  uint32_t LengthOf(uint32_t bits) const;
  uint32_t SymbolOf(uint32_t bits, uint32_t length) const;
  uint32_t DecodeSlow(BitReader& reader, uint32_t bits) const;

  // Per leading kQuickBits: length << 12 | symbol, or 0 when the length is
  // not settled by those bits.
  uint16_t quickTable[1 << kQuickBits] = {};
};

}  // namespace zub
