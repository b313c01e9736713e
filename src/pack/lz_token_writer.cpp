#include "pack/lz_token_writer.h"

#include <algorithm>
#include <stdexcept>

#include "pack/lz_code_builder.h"

namespace zub {
namespace {

constexpr int kTableSizes[] = {kMainSymbols, kDistanceSymbols, kLowDistanceSymbols,
                               kRepeatLengthSymbols};
constexpr int kCodeLimit = 15;

// Length slot and extra bits for a coded length 0..255.
void LengthSlot(uint32_t codedLength, uint32_t* slot, uint32_t* extra) {
  if (codedLength > 255) throw std::invalid_argument("match length out of range");
  uint32_t s = 27;
  while (kLengthBase[s] > codedLength) s--;
  *slot = s;
  *extra = codedLength - kLengthBase[s];
}

}  // namespace

LzToken LzToken::Literal(uint8_t byte) {
  LzToken t;
  t.kind = LzTokenKind::Literal;
  t.literal = byte;
  return t;
}

LzToken LzToken::LongMatch(uint32_t length, uint32_t distance, bool lowRepeat) {
  LzToken t;
  t.kind = LzTokenKind::LongMatch;
  t.length = length;
  t.distance = distance;
  t.lowRepeat = lowRepeat;
  return t;
}

LzToken LzToken::ShortMatch(uint32_t distance) {
  LzToken t;
  t.kind = LzTokenKind::ShortMatch;
  t.length = 2;
  t.distance = distance;
  return t;
}

LzToken LzToken::RepeatLast() {
  LzToken t;
  t.kind = LzTokenKind::RepeatLast;
  return t;
}

LzToken LzToken::OldDistance(uint32_t index, uint32_t length) {
  LzToken t;
  t.kind = LzTokenKind::OldDistance;
  t.index = index;
  t.length = length;
  return t;
}

LzTokenWriter::LzTokenWriter() {
  StartNonSolid();
}

void LzTokenWriter::StartNonSolid() {
  lengths_.fill(0);
  for (int t = 0; t < kTableCount; t++) {
    tableLengths_[t].assign(kTableSizes[t], 0);
    tableCodes_[t].assign(kTableSizes[t], 0);
  }
  std::fill(std::begin(oldDistances_), std::end(oldDistances_), 0);
  prevLowDistance_ = 0;
  lowDistanceRepeats_ = 0;
}

void LzTokenWriter::InstallLengths(const LzCodeLengths& lengths) {
  lengths_ = lengths;
  const uint8_t* at = lengths.data();
  for (int t = 0; t < kTableCount; t++) {
    tableLengths_[t].assign(at, at + kTableSizes[t]);
    tableCodes_[t] = CanonicalCodes(tableLengths_[t]);
    at += kTableSizes[t];
  }
}

void LzTokenWriter::EmitSymbol(Table table, uint32_t symbol) {
  if (symbol >= tableLengths_[table].size()) throw std::invalid_argument("symbol out of range");
  if (counts_ != nullptr) {
    counts_->table[table][symbol]++;
    return;
  }
  const int length = tableLengths_[table][symbol];
  if (length == 0) throw std::logic_error("symbol has no code in the current tables");
  out_.PutBits(tableCodes_[table][symbol], length);
}

void LzTokenWriter::EmitBits(uint32_t value, int count) {
  if (count < 32 && (value >> count) != 0) throw std::invalid_argument("field value too wide");
  if (counts_ == nullptr) out_.PutBits(value, count);
}

void LzTokenWriter::PushDistance(uint32_t distance) {
  oldDistances_[3] = oldDistances_[2];
  oldDistances_[2] = oldDistances_[1];
  oldDistances_[1] = oldDistances_[0];
  oldDistances_[0] = distance;
}

LzCodeLengths LzTokenWriter::LengthsFor(const std::vector<LzToken>& tokens,
                                        bool withBlockEnd) const {
  LzTokenWriter dry(*this);
  Counts counts;
  for (int t = 0; t < kTableCount; t++) counts.table[t].assign(kTableSizes[t], 0);
  dry.counts_ = &counts;
  // The tokens follow a table read, which restarts the low-distance code.
  dry.prevLowDistance_ = 0;
  dry.lowDistanceRepeats_ = 0;
  for (const LzToken& token : tokens) dry.Write(token);
  if (withBlockEnd) counts.table[kMain][kSymEndOfBlock]++;

  LzCodeLengths result{};
  size_t at = 0;
  for (int t = 0; t < kTableCount; t++) {
    const std::vector<uint8_t> lengths = LimitedCodeLengths(counts.table[t], kCodeLimit);
    std::copy(lengths.begin(), lengths.end(), result.begin() + at);
    at += lengths.size();
  }
  return result;
}

void LzTokenWriter::WriteTables(const LzCodeLengths& lengths, const LzTableOptions& options) {
  // The 404 lengths as bit-length codes.
  std::vector<LzBitLengthToken> tokens;
  for (int i = 0; i < kTableLengths;) {
    const uint8_t value = lengths[i];
    if (value > 15) throw std::invalid_argument("code length above 15");
    if (options.runs) {
      int run = 1;
      while (i + run < kTableLengths && lengths[i + run] == value) run++;
      const bool zeros = value == 0;
      if (run >= 3 && (zeros || (i > 0 && lengths[i - 1] == value))) {
        const int n = std::min(run, 138);
        const uint8_t shortCode = zeros ? 18 : 16;
        if (n <= 10) {
          tokens.push_back({shortCode, static_cast<uint8_t>(n - 3)});
        } else {
          tokens.push_back({static_cast<uint8_t>(shortCode + 1), static_cast<uint8_t>(n - 11)});
        }
        i += n;
        continue;
      }
    }
    const uint8_t coded = options.delta ? (value - lengths_[i]) & 15 : value;
    tokens.push_back({coded, 0});
    i++;
  }

  // The bit-length code and its 20 lengths, with the 15 escapes.
  std::vector<uint64_t> frequencies(kBitLengthSymbols, 0);
  for (const LzBitLengthToken& token : tokens) frequencies[token.symbol]++;
  const std::vector<uint8_t> bitLengths = LimitedCodeLengths(frequencies, kCodeLimit);
  std::vector<uint8_t> fields;
  for (int i = 0; i < kBitLengthSymbols;) {
    const uint8_t length = bitLengths[i];
    if (length == 0 && options.headerZeroRuns) {
      int run = 1;
      while (i + run < kBitLengthSymbols && bitLengths[i + run] == 0) run++;
      if (run >= 3) {
        const int n = std::min(run, 17);
        fields.push_back(15);
        fields.push_back(static_cast<uint8_t>(n - 2));
        i += n;
        continue;
      }
    }
    fields.push_back(length);
    if (length == 15) fields.push_back(0);
    i++;
  }
  WriteTablesScripted(options.delta, fields, tokens);
  if (lengths_ != lengths) throw std::logic_error("table coding does not reproduce the lengths");
}

void LzTokenWriter::WriteTablesScripted(bool delta, const std::vector<uint8_t>& headerFields,
                                        const std::vector<LzBitLengthToken>& tokens) {
  out_.AlignToByte();
  out_.PutBits(0, 1);  // an LZ block
  out_.PutBits(delta ? 1 : 0, 1);
  for (uint8_t field : headerFields) {
    if (field > 15) throw std::invalid_argument("header field above 15");
    out_.PutBits(field, 4);
  }

  // The 20 bit-length lengths, read as the decoder reads them.
  std::vector<uint8_t> bitLengths(kBitLengthSymbols, 0);
  size_t k = 0;
  auto nextField = [&]() {
    if (k >= headerFields.size()) throw std::invalid_argument("header fields run short");
    return headerFields[k++];
  };
  for (int i = 0; i < kBitLengthSymbols; i++) {
    const uint8_t length = nextField();
    if (length != 15) {
      bitLengths[i] = length;
      continue;
    }
    const uint8_t zeros = nextField();
    if (zeros == 0) {
      bitLengths[i] = 15;
      continue;
    }
    for (int n = zeros + 2; n > 0 && i < kBitLengthSymbols; n--) bitLengths[i++] = 0;
    i--;
  }
  if (k != headerFields.size()) throw std::invalid_argument("header fields left over");
  const std::vector<uint32_t> codes = CanonicalCodes(bitLengths);

  const LzCodeLengths base = delta ? lengths_ : LzCodeLengths{};
  LzCodeLengths result{};
  int i = 0;
  for (const LzBitLengthToken& token : tokens) {
    if (i >= kTableLengths) throw std::invalid_argument("table codes past the 404 lengths");
    if (token.symbol >= kBitLengthSymbols || bitLengths[token.symbol] == 0) {
      throw std::invalid_argument("bit-length symbol has no code");
    }
    out_.PutBits(codes[token.symbol], bitLengths[token.symbol]);
    if (token.symbol < 16) {
      result[i] = (token.symbol + base[i]) & 15;
      i++;
      continue;
    }
    const bool shortRun = (token.symbol & 1) == 0;
    const int bits = shortRun ? 3 : 7;
    if ((token.field >> bits) != 0) throw std::invalid_argument("run field too wide");
    out_.PutBits(token.field, bits);
    const int count = token.field + (shortRun ? 3 : 11);
    const uint8_t value = token.symbol >= 18 || i == 0 ? 0 : result[i - 1];
    for (int n = 0; n < count && i < kTableLengths; n++) result[i++] = value;
  }
  if (i != kTableLengths) throw std::invalid_argument("table codes end before the 404 lengths");
  InstallLengths(result);
  prevLowDistance_ = 0;
  lowDistanceRepeats_ = 0;
}

void LzTokenWriter::Write(const LzToken& token) {
  switch (token.kind) {
    case LzTokenKind::Literal:
      Literal(token.literal);
      break;
    case LzTokenKind::LongMatch:
      LongMatch(token.length, token.distance, token.lowRepeat);
      break;
    case LzTokenKind::ShortMatch:
      ShortMatch(token.distance);
      break;
    case LzTokenKind::RepeatLast:
      RepeatLast();
      break;
    case LzTokenKind::OldDistance:
      OldDistanceMatch(token.index, token.length);
      break;
  }
}

void LzTokenWriter::Literal(uint8_t byte) {
  EmitSymbol(kMain, byte);
}

void LzTokenWriter::LongMatch(uint32_t length, uint32_t distance, bool lowRepeat) {
  const uint32_t bonus =
      (distance >= kLongerMatchDistance1 ? 1 : 0) + (distance >= kLongerMatchDistance2 ? 1 : 0);
  if (length < 3 + bonus) throw std::invalid_argument("long match too short for its distance");
  LongMatchCoded(length - 3 - bonus, distance, lowRepeat);
}

void LzTokenWriter::LongMatchCoded(uint32_t codedLength, uint32_t distance, bool lowRepeat) {
  uint32_t slot, extra;
  LengthSlot(codedLength, &slot, &extra);
  if (distance == 0 || distance > kWindowSize) throw std::invalid_argument("distance out of range");

  // Check the low-distance state before anything is written.
  const uint32_t rest = distance - 1;
  uint32_t d = kDistanceSymbols - 1;
  while (kDistanceSlots.base[d] > rest) d--;
  const uint32_t distanceExtra = rest - kDistanceSlots.base[d];
  const int bits = kDistanceSlots.bits[d];
  const bool lowCoded = bits > 0 && d >= 10;
  const uint32_t low = distanceExtra & 15;
  if (lowCoded && (lowDistanceRepeats_ > 0 || lowRepeat) && low != prevLowDistance_) {
    throw std::invalid_argument("low distance bits differ from the repeated ones");
  }
  if (lowRepeat && (!lowCoded || lowDistanceRepeats_ > 0)) {
    throw std::invalid_argument("low-distance repeat not possible here");
  }

  EmitSymbol(kMain, kSymLongMatch + slot);
  if (kLengthBits[slot] != 0) EmitBits(extra, kLengthBits[slot]);
  EmitSymbol(kDistance, d);
  if (lowCoded) {
    if (bits > 4) EmitBits(distanceExtra >> 4, bits - 4);
    if (lowDistanceRepeats_ > 0) {
      lowDistanceRepeats_--;
    } else if (lowRepeat) {
      EmitSymbol(kLowDistance, kLowDistanceRepeat);
      lowDistanceRepeats_ = kLowDistanceRunLength;
    } else {
      EmitSymbol(kLowDistance, low);
      prevLowDistance_ = low;
    }
  } else if (bits > 0) {
    EmitBits(distanceExtra, bits);
  }
  PushDistance(distance);
}

void LzTokenWriter::ShortMatch(uint32_t distance) {
  if (distance == 0 || distance > 256) throw std::invalid_argument("short match distance");
  uint32_t i = 7;
  while (kShortDistanceBase[i] > distance - 1) i--;
  EmitSymbol(kMain, kSymShortMatch + i);
  EmitBits(distance - 1 - kShortDistanceBase[i], kShortDistanceBits[i]);
  PushDistance(distance);
}

void LzTokenWriter::RepeatLast() {
  EmitSymbol(kMain, kSymRepeatLast);
}

void LzTokenWriter::OldDistanceMatch(uint32_t index, uint32_t length) {
  if (index > 3) throw std::invalid_argument("old distance index");
  if (length < 2) throw std::invalid_argument("old-distance match too short");
  uint32_t slot, extra;
  LengthSlot(length - 2, &slot, &extra);
  EmitSymbol(kMain, kSymOldDistance + index);
  EmitSymbol(kRepeatLength, slot);
  if (kLengthBits[slot] != 0) EmitBits(extra, kLengthBits[slot]);
  const uint32_t distance = oldDistances_[index];
  for (uint32_t i = index; i > 0; i--) oldDistances_[i] = oldDistances_[i - 1];
  oldDistances_[0] = distance;
}

void LzTokenWriter::FilterDefinition(uint8_t flags, const std::vector<uint8_t>& body) {
  const size_t size = body.size();
  if (size > 0xFFFF) throw std::invalid_argument("filter definition too long");
  EmitSymbol(kMain, kSymFilter);
  const uint32_t high = flags & 0xF8;
  if (size >= 1 && size <= 6) {
    EmitBits(high | static_cast<uint32_t>(size - 1), 8);
  } else if (size >= 7 && size <= 262) {
    EmitBits(high | 6, 8);
    EmitBits(static_cast<uint32_t>(size - 7), 8);
  } else {
    EmitBits(high | 7, 8);
    EmitBits(static_cast<uint32_t>(size), 16);
  }
  for (uint8_t byte : body) EmitBits(byte, 8);
}

void LzTokenWriter::NewTablesMarker() {
  EmitSymbol(kMain, kSymEndOfBlock);
  EmitBits(1, 1);
}

void LzTokenWriter::EndOfData(bool nextHasNewTables) {
  EmitSymbol(kMain, kSymEndOfBlock);
  EmitBits(0, 1);
  EmitBits(nextHasNewTables ? 1 : 0, 1);
}

void LzTokenWriter::RawMainSymbol(uint32_t symbol) {
  EmitSymbol(kMain, symbol);
}

}  // namespace zub
