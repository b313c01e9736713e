// Token-level writer of LZ blocks: the packer's back end, and the tool that
// scripts exact streams for the decoder's tests.
//
// The writer mirrors the decoder's state (the current code tables, the
// previous table lengths for delta coding, the four last distances and the
// low-distance repeat), so every token is written exactly as the decoder
// will read it; the symbols of a token come from the one encoder of
// lz_token.h. Tokens that the current tables or state cannot express are
// refused with an exception rather than written wrongly.
//
// One entry's packed data: WriteTables (unless a solid entry reuses the
// tables), tokens, optionally NewTablesMarker + WriteTables and more tokens,
// then EndOfData; TakeBytes hands over the entry's bytes. The state carries
// on to the next (solid) entry; StartNonSolid resets it as the decoder does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pack/lz_token.h"
#include "unpack/bit_stream.h"
#include "unpack/lz_format.h"

namespace zub {

// The 404 code lengths of one table set: main, distance, low-distance and
// repeat-length tables in this order.
using LzCodeLengths = std::array<uint8_t, kTableLengths>;

// How WriteTables codes a table set.
struct LzTableOptions {
  bool delta = false;          // lengths as differences to the previous set
  bool runs = true;            // runs of equal lengths and of zeros (codes 16..19)
  bool headerZeroRuns = true;  // zero runs among the 20 bit-length lengths (15 Z)
};

// One code of the bit-length alphabet in a scripted table: symbol 0..15 is
// a length (or delta), 16..19 a run whose field (3 bits for 16/18, 7 bits
// for 17/19) is `field`.
struct LzBitLengthToken {
  uint8_t symbol = 0;
  uint8_t field = 0;
};

class LzTokenWriter {
 public:
  LzTokenWriter();

  // ---- tables ----
  // Lengths for a block of tokens that follows a new table set (so from the
  // current distances, with the low-distance code restarted), built from
  // their symbol frequencies with the 15-bit limit. The main table also
  // codes the block end unless withBlockEnd is false.
  LzCodeLengths LengthsFor(const std::vector<LzToken>& tokens, bool withBlockEnd = true) const;
  // An aligned table header for lengths (a valid prefix code per table).
  void WriteTables(const LzCodeLengths& lengths, const LzTableOptions& options = {});
  // A table header exactly as given: the raw 4-bit fields of the 20
  // bit-length lengths (with their 15 escapes) and the bit-length codes.
  // The resulting lengths are worked out as the decoder does.
  void WriteTablesScripted(bool delta, const std::vector<uint8_t>& headerFields,
                           const std::vector<LzBitLengthToken>& tokens);

  // ---- symbols ----
  void Write(const LzToken& token);
  void Literal(uint8_t byte);
  // length as produced by the decoder: the coded length plus 3 and the
  // distance bonus (one byte from 0x2000, another from 0x40000).
  void LongMatch(uint32_t length, uint32_t distance, bool lowRepeat = false);
  // Long match with the coded length (0..255) given directly.
  void LongMatchCoded(uint32_t codedLength, uint32_t distance, bool lowRepeat = false);
  void ShortMatch(uint32_t distance);  // length 2, distance 1..256
  void RepeatLast();
  void OldDistanceMatch(uint32_t index, uint32_t length);  // length 2..257
  // Symbol 257 with a definition: flags supply the high five bits of the
  // first byte; the size bits are worked out from body.
  void FilterDefinition(uint8_t flags, const std::vector<uint8_t>& body);
  // Block end followed by a new table set (call WriteTables next).
  void NewTablesMarker();
  // Block end that ends the entry's data; says whether the next solid entry
  // starts with tables of its own.
  void EndOfData(bool nextHasNewTables);
  // Any main symbol by its code, without state changes (for damaged streams).
  void RawMainSymbol(uint32_t symbol);

  // ---- entry boundaries ----
  // Aligns and hands over everything written so far.
  std::vector<uint8_t> TakeBytes();
  BitWriter& Bits() { return out_; }
  void StartNonSolid();

  // ---- mirrored decoder state ----
  uint32_t OldDistance(int index) const { return state_.reps[index]; }
  int32_t LowDistanceRepeatsLeft() const { return lowDistanceRepeats_; }
  uint32_t PreviousLowDistance() const { return prevLowDistance_; }
  const LzCodeLengths& CurrentLengths() const { return lengths_; }
  const LzCodes& Codes() const { return codes_; }

 private:
  struct CheckedSink;

  void InstallLengths(const LzCodeLengths& lengths);
  void EmitSymbol(LzTable table, uint32_t symbol);
  void EmitBits(uint32_t value, uint32_t count);

  BitWriter out_;
  LzSymbolCounts* counts_ = nullptr;  // set: only count symbols (LengthsFor)
  LzCodeLengths lengths_{};           // the current set, also the base of delta coding
  LzCodes codes_;
  LzMatchState state_;
  uint32_t prevLowDistance_ = 0;
  int32_t lowDistanceRepeats_ = 0;
};

}  // namespace zub
