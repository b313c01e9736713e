/*
 * Turns tokens into the bit stream. Each token passes through EncodeToken into CheckedSink, which
 * range-checks every symbol and field and then either counts it (when counts_ is set, as in the
 * dry run of LengthsFor) or writes it with the installed canonical codes. WriteTables run-length
 * codes the 404 lengths and builds the bit-length code for them. WriteTablesScripted writes that
 * header and then replays it the way the decoder reads it, so the installed tables are the decoded
 * ones. LongMatchCoded and the table writers share the low-distance repeat state, and the table
 * writers reset it.
 */
#include "pack/lz_token_writer.h"

#include <algorithm>
#include <stdexcept>

#include "pack/lz_code_builder.h"

namespace zub {

// The counts are read table by table, each table taking kLzTableSymbols[t] entries, and the
// lengths are written in the same order, giving the 404-length layout that LzCodes::Set and
// LzPrices::Set read.
void LengthsForCounts(const LzSymbolCounts& counts, uint8_t* lengths) {
  for (int t = 0; t < kLzTableCount; t++) {
    const std::vector<uint64_t> frequencies(counts.count[t], counts.count[t] + kLzTableSymbols[t]);
    const std::vector<uint8_t> l = LimitedCodeLengths(frequencies, kMaxCodeLength);
    std::copy(l.begin(), l.end(), lengths);
    lengths += kLzTableSymbols[t];
  }
}

// The encoder's sink for the writer: counts in a dry run, otherwise writes
// the current codes after checking that the decoder could read them.
struct LzTokenWriter::CheckedSink {
  LzTokenWriter& w;
  // Both calls go through EmitSymbol and EmitBits, so the dry run and the real write reject the
  // same tokens.
  void Symbol(int table, uint32_t symbol) { w.EmitSymbol(static_cast<LzTable>(table), symbol); }
  void Bits(uint32_t value, uint32_t count) { w.EmitBits(value, count); }
};

LzTokenWriter::LzTokenWriter() {
  StartNonSolid();
}

// With every length at zero, no symbol has a code until tables are written, and delta coding of
// the first tables starts from zero.
void LzTokenWriter::StartNonSolid() {
  lengths_.fill(0);
  codes_ = LzCodes{};
  state_ = LzMatchState{};
  prevLowDistance_ = 0;
  lowDistanceRepeats_ = 0;
}

// lengths_ is kept as well as the codes because delta coding works from it.
void LzTokenWriter::InstallLengths(const LzCodeLengths& lengths) {
  lengths_ = lengths;
  codes_.Set(lengths.data());
}

void LzTokenWriter::EmitSymbol(LzTable table, uint32_t symbol) {
  // The range check comes before the count, so a dry run also rejects a symbol outside its table.
  if (symbol >= static_cast<uint32_t>(kLzTableSymbols[table])) {
    throw std::invalid_argument("symbol out of range");
  }
  if (counts_ != nullptr) {
    counts_->Symbol(table, symbol);
    return;
  }
  const int length = codes_.length[table][symbol];
  // A zero length means the symbol has no code, and nothing could be written that the decoder
  // would read back as this symbol.
  if (length == 0) throw std::logic_error("symbol has no code in the current tables");
  out_.PutBits(codes_.code[table][symbol], length);
}

void LzTokenWriter::EmitBits(uint32_t value, uint32_t count) {
  // The count < 32 guard keeps the shift in range; for example, value 8 with count 3 gives 8 >> 3
  // = 1 and throws.
  if (count > 32 || (count < 32 && (value >> count) != 0)) {
    throw std::invalid_argument("field value too wide");
  }
  // In a dry run fields are checked but not counted, since the counts cover symbols only.
  if (counts_ == nullptr) out_.PutBits(value, static_cast<int>(count));
}

std::vector<uint8_t> LzTokenWriter::TakeBytes() {
  // Pads to a byte and then clears the buffer, so the next write starts on a fresh byte stream.
  out_.AlignToByte();
  std::vector<uint8_t> bytes(out_.Bytes(), out_.Bytes() + out_.ByteCount());
  out_.Clear();
  return bytes;
}

LzCodeLengths LzTokenWriter::LengthsFor(const std::vector<LzToken>& tokens,
                                        bool withBlockEnd) const {
  // A copy, so this writer's codes and match state stay as they are; the copy's buffered output is
  // dropped.
  LzTokenWriter dry(*this);
  dry.out_.Clear();
  LzSymbolCounts counts;
  counts.Clear();
  dry.counts_ = &counts;
  // The tokens follow a table read, which restarts the low-distance code.
  dry.prevLowDistance_ = 0;
  dry.lowDistanceRepeats_ = 0;
  for (const LzToken& token : tokens) dry.Write(token);
  // The end-of-block symbol is counted so that it gets a code.
  if (withBlockEnd) counts.Symbol(kMainTable, kSymEndOfBlock);

  LzCodeLengths result{};
  LengthsForCounts(counts, result.data());
  return result;
}

void LzTokenWriter::WriteTables(const LzCodeLengths& lengths, const LzTableOptions& options) {
  // The 404 lengths as bit-length codes.
  std::vector<LzBitLengthToken> tokens;
  for (int i = 0; i < kTableLengths;) {
    const uint8_t value = lengths[i];
    if (value > kMaxCodeLength) throw std::invalid_argument("code length above 15");
    if (options.runs) {
      int run = 1;
      while (i + run < kTableLengths && lengths[i + run] == value) run++;
      const bool zeros = value == 0;
      // A zero run may start anywhere, but a run of a nonzero value must continue the length just
      // before it; so the first of several equal nonzero lengths is written alone, and the run
      // begins at the next one.
      if (run >= static_cast<int>(kShortRunMin) && (zeros || (i > 0 && lengths[i - 1] == value))) {
        // A run longer than kLongestRun is split; its remainder still follows an equal length, so
        // it can run again on the next pass.
        const int n = std::min(run, static_cast<int>(kLongestRun));
        const uint8_t shortCode = zeros ? kFirstZeroRunCode : kFirstRunCode;
        if (n < static_cast<int>(kLongRunMin)) {
          tokens.push_back({shortCode, static_cast<uint8_t>(n - kShortRunMin)});
        } else {
          tokens.push_back(
              {static_cast<uint8_t>(shortCode + 1), static_cast<uint8_t>(n - kLongRunMin)});
        }
        i += n;
        continue;
      }
    }
    // Delta codes the change from the installed length modulo 16; for example, installed 7 and new
    // 5 give (5 - 7) & 15 = 14.
    const uint8_t coded = options.delta ? (value - lengths_[i]) & 15 : value;
    tokens.push_back({coded, 0});
    i++;
  }

  // The bit-length code and its 20 lengths, with the 15 escapes.
  std::vector<uint64_t> frequencies(kBitLengthSymbols, 0);
  for (const LzBitLengthToken& token : tokens) frequencies[token.symbol]++;
  const std::vector<uint8_t> bitLengths = LimitedCodeLengths(frequencies, kMaxCodeLength);
  std::vector<uint8_t> fields;
  // Runs of three or more zero bit-lengths become the escape value plus a biased count, capped so
  // the field stays within 4 bits; a real length equal to the escape is followed by a 0 field.
  for (int i = 0; i < kBitLengthSymbols;) {
    const uint8_t length = bitLengths[i];
    if (length == 0 && options.headerZeroRuns) {
      int run = 1;
      while (i + run < kBitLengthSymbols && bitLengths[i + run] == 0) run++;
      if (run >= 3) {
        const int n = std::min(run, 15 + static_cast<int>(kBitLengthZeroRunBias));
        fields.push_back(kBitLengthEscape);
        fields.push_back(static_cast<uint8_t>(n - kBitLengthZeroRunBias));
        i += n;
        continue;
      }
    }
    fields.push_back(length);
    if (length == kBitLengthEscape) fields.push_back(0);
    i++;
  }
  WriteTablesScripted(options.delta, fields, tokens);
  // The lengths installed from the written codes must match the requested ones, which catches any
  // disagreement between this coding and the decoder's reading.
  if (lengths_ != lengths) throw std::logic_error("table coding does not reproduce the lengths");
}

void LzTokenWriter::WriteTablesScripted(bool delta, const std::vector<uint8_t>& headerFields,
                                        const std::vector<LzBitLengthToken>& tokens) {
  out_.AlignToByte();
  // Tables start on a byte boundary; the first bit marks an LZ block and the second the delta
  // flag.
  out_.PutBits(0, 1);  // an LZ block
  out_.PutBits(delta ? 1 : 0, 1);
  for (uint8_t field : headerFields) {
    if (field > 15) throw std::invalid_argument("header field above 15");
    out_.PutBits(field, 4);
  }

  // The 20 bit-length lengths, read as the decoder reads them.
  uint8_t bitLengths[kBitLengthSymbols] = {};
  size_t k = 0;
  // The decoder's reader takes its fields from headerFields; k counts how many it took, so a short
  // or overlong header throws.
  ReadBitLengthFields(bitLengths, [&]() -> uint32_t {
    if (k >= headerFields.size()) throw std::invalid_argument("header fields run short");
    return headerFields[k++];
  });
  if (k != headerFields.size()) throw std::invalid_argument("header fields left over");
  const std::vector<uint32_t> codes =
      CanonicalCodes(std::vector<uint8_t>(bitLengths, bitLengths + kBitLengthSymbols));

  const LzCodeLengths base = delta ? lengths_ : LzCodeLengths{};
  LzCodeLengths result{};
  int i = 0;
  for (const LzBitLengthToken& token : tokens) {
    if (i >= kTableLengths) throw std::invalid_argument("table codes past the 404 lengths");
    if (token.symbol >= kBitLengthSymbols || bitLengths[token.symbol] == 0) {
      throw std::invalid_argument("bit-length symbol has no code");
    }
    out_.PutBits(codes[token.symbol], bitLengths[token.symbol]);
    // Run symbols carry a field of RunFieldBits bits after their code.
    if (token.symbol >= kFirstRunCode) {
      const uint32_t bits = RunFieldBits(token.symbol);
      if ((token.field >> bits) != 0) throw std::invalid_argument("run field too wide");
      out_.PutBits(token.field, static_cast<int>(bits));
    }
    // ApplyLengthCode moves i on by as many lengths as the token produces.
    ApplyLengthCode(token.symbol, token.field, base.data(), result.data(), &i);
  }
  if (i != kTableLengths) throw std::invalid_argument("table codes end before the 404 lengths");
  InstallLengths(result);
  // New tables restart the low-distance code, which the dry run in LengthsFor assumes too.
  prevLowDistance_ = 0;
  lowDistanceRepeats_ = 0;
}

void LzTokenWriter::Write(const LzToken& token) {
  switch (token.kind) {
    case LzTokenKind::Literal:
      Literal(token.value);
      break;
    case LzTokenKind::LongMatch:
      // Only a start of a repeat is passed on; a kLowRepeated mark is worked out again from the
      // writer's own state.
      LongMatch(token.length, token.distance, token.value == kLowStartRepeat);
      break;
    case LzTokenKind::ShortMatch:
      ShortMatch(token.distance);
      break;
    case LzTokenKind::RepeatLast:
      RepeatLast();
      break;
    case LzTokenKind::OldDistance:
      OldDistanceMatch(token.value, token.length);
      break;
    case LzTokenKind::Filter:
      throw std::invalid_argument("a filter token is written as its definition");
  }
}

void LzTokenWriter::Literal(uint8_t byte) {
  CheckedSink sink{*this};
  EncodeToken(LzToken::Literal(byte), sink);
}

void LzTokenWriter::LongMatch(uint32_t length, uint32_t distance, bool lowRepeat) {
  if (length < LengthFloor(distance)) {
    throw std::invalid_argument("long match too short for its distance");
  }
  LongMatchCoded(length - LengthFloor(distance), distance, lowRepeat);
}

void LzTokenWriter::LongMatchCoded(uint32_t codedLength, uint32_t distance, bool lowRepeat) {
  if (codedLength > kMaxCodedLength) throw std::invalid_argument("match length out of range");
  if (distance == 0 || distance > kWindowSize) throw std::invalid_argument("distance out of range");

  // Check the low-distance state before anything is written.
  const bool lowCoded = IsLowCoded(distance);
  const uint32_t low = (distance - 1) & 15;
  // While a repeat runs, or when one starts, the low four bits must equal the last explicit ones.
  if (lowCoded && (lowDistanceRepeats_ > 0 || lowRepeat) && low != prevLowDistance_) {
    throw std::invalid_argument("low distance bits differ from the repeated ones");
  }
  if (lowRepeat && (!lowCoded || lowDistanceRepeats_ > 0)) {
    throw std::invalid_argument("low-distance repeat not possible here");
  }

  LzToken token = LzToken::LongMatch(codedLength + LengthFloor(distance), distance);
  // For example, after an explicit low 5, a match with lowRepeat and low 5 writes the repeat
  // symbol, and the next kLowDistanceRunLength low-coded matches must also have low 5 and write no
  // low symbol.
  if (lowCoded) {
    if (lowDistanceRepeats_ > 0) {
      token.value = kLowRepeated;
      lowDistanceRepeats_--;
    } else if (lowRepeat) {
      token.value = kLowStartRepeat;
      lowDistanceRepeats_ = kLowDistanceRunLength;
    } else {
      prevLowDistance_ = low;
    }
  }
  CheckedSink sink{*this};
  EncodeToken(token, sink);
  // The match state moves only after the token is fully written, so a throw leaves it unchanged.
  state_.Apply(token);
}

void LzTokenWriter::ShortMatch(uint32_t distance) {
  if (distance == 0 || distance > kMaxShortDistance) {
    throw std::invalid_argument("short match distance");
  }
  const LzToken token = LzToken::ShortMatch(distance);
  CheckedSink sink{*this};
  EncodeToken(token, sink);
  state_.Apply(token);
}

// The match state is not moved, since repeating the last match leaves it unchanged.
void LzTokenWriter::RepeatLast() {
  CheckedSink sink{*this};
  EncodeToken(LzToken::RepeatLast(), sink);
}

void LzTokenWriter::OldDistanceMatch(uint32_t index, uint32_t length) {
  if (length < kMinOldMatch) throw std::invalid_argument("old-distance match too short");
  if (length > kMaxOldMatch) throw std::invalid_argument("match length out of range");
  const LzToken token = LzToken::OldDistance(index, length);
  CheckedSink sink{*this};
  EncodeToken(token, sink);
  state_.Apply(token);
}

void LzTokenWriter::FilterDefinition(uint8_t flags, const std::vector<uint8_t>& body) {
  const size_t size = body.size();
  if (size > 0xFFFF) throw std::invalid_argument("filter definition too long");
  EmitSymbol(kMainTable, kSymFilter);
  const uint32_t high = flags & kFilterFlagsMask;
  // Sizes from 1 up to kFilterSize8Bit fit into the flags byte as size - 1; a size in the biased
  // range takes an extra byte, and any other size takes 16 bits.
  if (size >= 1 && size <= kFilterSize8Bit) {
    EmitBits(high | static_cast<uint32_t>(size - 1), 8);
  } else if (size >= kFilterSize8BitBias && size <= kFilterSize8BitBias + 255) {
    EmitBits(high | kFilterSize8Bit, 8);
    EmitBits(static_cast<uint32_t>(size - kFilterSize8BitBias), 8);
  } else {
    EmitBits(high | kFilterSize16Bit, 8);
    EmitBits(static_cast<uint32_t>(size), 16);
  }
  for (uint8_t byte : body) EmitBits(byte, 8);
}

void LzTokenWriter::NewTablesMarker() {
  EmitSymbol(kMainTable, kSymEndOfBlock);
  // The 1 bit after end-of-block tells the decoder that tables follow.
  EmitBits(1, 1);
}

void LzTokenWriter::EndOfData(bool nextHasNewTables) {
  EmitSymbol(kMainTable, kSymEndOfBlock);
  EmitBits(0, 1);
  // A 0 bit ends the data, and the next bit tells whether the next part starts with new tables.
  EmitBits(nextHasNewTables ? 1 : 0, 1);
}

void LzTokenWriter::RawMainSymbol(uint32_t symbol) {
  // Goes through the same range and code checks but leaves the match state and the low-distance
  // state alone.
  EmitSymbol(kMainTable, symbol);
}

}  // namespace zub
