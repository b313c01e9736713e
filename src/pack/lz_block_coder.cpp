#include "pack/lz_block_coder.h"

#include <algorithm>
#include <cmath>

#include "pack/filter_assembler.h"
#include "pack/lz_filters.h"

namespace zub {
namespace {

constexpr size_t kSegmentTokens = 4096;

// Entropy estimate of the coded symbols, in bits.
double CostOf(const LzSymbolCounts& counts) {
  double bits = 0;
  for (int t = 0; t < kLzTableCount; t++) {
    double total = 0, sum = 0;
    for (int s = 0; s < kLzTableSymbols[t]; s++) {
      const double f = counts.count[t][s];
      if (f > 0) {
        total += f;
        sum += f * std::log2(f);
      }
    }
    if (total > 0) bits += total * std::log2(total) - sum;
  }
  return bits;
}

LzSymbolCounts CountBlock(const std::vector<LzToken>& tokens, size_t first, size_t last) {
  LzSymbolCounts counts;
  counts.Clear();
  for (size_t i = first; i < last; i++) counts.Count(tokens[i]);
  counts.Symbol(kMainTable, kSymEndOfBlock);
  return counts;
}

}  // namespace

void LzBlockCoder::StartEntry(bool solid) {
  if (!solid) {
    writer_.StartNonSolid();
    decoderTables_ = false;
    filterKinds_.clear();
    filterLengths_.clear();
    lastFilter_ = 0;
    headerBits_ = kFirstHeaderBits;
  }
  writer_.Bits().Clear();
  ready_.clear();
  blockOpen_ = false;
}

void LzBlockCoder::MoveBytes() {
  BitWriter& bits = writer_.Bits();
  bits.Flush();
  ready_.insert(ready_.end(), bits.Bytes(), bits.Bytes() + bits.ByteCount());
  bits.DropBytes();
}

size_t LzBlockCoder::TakeBytes(std::vector<uint8_t>& out) {
  MoveBytes();
  out.insert(out.end(), ready_.begin(), ready_.end());
  const size_t n = ready_.size();
  ready_.clear();
  return n;
}

void LzBlockCoder::CodeChunk(std::vector<LzToken>& tokens) {
  if (tokens.empty()) return;
  std::vector<LzSymbolCounts> segments((tokens.size() + kSegmentTokens - 1) / kSegmentTokens);
  for (size_t s = 0; s < segments.size(); s++) {
    segments[s].Clear();
    const size_t last = std::min(tokens.size(), (s + 1) * kSegmentTokens);
    for (size_t i = s * kSegmentTokens; i < last; i++) segments[s].Count(tokens[i]);
  }
  LzSymbolCounts block = segments[0];
  double blockCost = CostOf(block);
  size_t blockStart = 0;
  for (size_t s = 1; s < segments.size(); s++) {
    LzSymbolCounts merged = block;
    merged.Add(segments[s]);
    const double mergedCost = CostOf(merged);
    const double segmentCost = CostOf(segments[s]);
    if (mergedCost <= blockCost + segmentCost + headerBits_) {
      block = merged;
      blockCost = mergedCost;
      continue;
    }
    WriteBlock(tokens, blockStart, s * kSegmentTokens);
    blockStart = s * kSegmentTokens;
    block = segments[s];
    blockCost = segmentCost;
  }
  WriteBlock(tokens, blockStart, tokens.size());
}

uint32_t LzBlockCoder::MarkLowDistances(std::vector<LzToken>& tokens, size_t first, size_t last,
                                        uint32_t previousLow) {
  // Runs are only started when they end inside the block, so no repeat is
  // pending at its end.
  std::vector<size_t> far;
  for (size_t i = first; i < last; i++) {
    const LzToken& t = tokens[i];
    if (t.kind == LzTokenKind::LongMatch && IsLowCoded(t.distance)) far.push_back(i);
  }
  std::vector<uint32_t> run(far.size() + 1, 0);
  for (size_t k = far.size(); k > 0; k--) {
    const uint32_t low = (tokens[far[k - 1]].distance - 1) & 15;
    const bool same = k < far.size() && ((tokens[far[k]].distance - 1) & 15) == low;
    run[k - 1] = same ? run[k] + 1 : 1;
  }
  int repeatsLeft = 0;
  for (size_t k = 0; k < far.size(); k++) {
    LzToken& t = tokens[far[k]];
    const uint32_t low = (t.distance - 1) & 15;
    if (repeatsLeft > 0) {
      t.value = kLowRepeated;
      repeatsLeft--;
    } else if (low == previousLow && run[k] >= kLowDistanceRunLength + 1) {
      t.value = kLowStartRepeat;
      repeatsLeft = kLowDistanceRunLength;
    } else {
      t.value = kLowExplicit;
      previousLow = low;
    }
  }
  return previousLow;
}

void LzBlockCoder::WriteBlock(std::vector<LzToken>& tokens, size_t first, size_t last) {
  // A solid entry may go on with the tables the decoder still holds from
  // the entry before, when they code every symbol and that is cheaper than
  // a block end and tables of its own.
  bool reuse = false;
  if (!blockOpen_ && decoderTables_) {
    MarkLowDistances(tokens, first, last, writer_.PreviousLowDistance());
    const LzSymbolCounts old = CountBlock(tokens, first, last);
    const LzCodes& codes = writer_.Codes();
    uint64_t oldBits = 0;
    bool coded = true;
    for (int t = 0; t < kLzTableCount && coded; t++) {
      for (int s = 0; s < kLzTableSymbols[t]; s++) {
        if (old.count[t][s] == 0) continue;
        if (codes.length[t][s] == 0) {
          coded = false;
          break;
        }
        oldBits += uint64_t{old.count[t][s]} * codes.length[t][s];
      }
    }
    if (coded) {
      const double newBits =
          CostOf(old) + headerBits_ + codes.length[kMainTable][kSymEndOfBlock] + 8;
      reuse = static_cast<double>(oldBits) <= newBits;
    }
  }

  if (reuse) {
    MarkLowDistances(tokens, first, last, writer_.PreviousLowDistance());
  } else {
    // A new table set restarts the low-distance code.
    MarkLowDistances(tokens, first, last, 0);
    LzCodeLengths lengths{};
    LengthsForCounts(CountBlock(tokens, first, last), lengths.data());

    // The end of the block before (in this entry, or the tables the decoder
    // kept from the entry before), then the table header, plain or as
    // deltas, whichever is shorter.
    if (blockOpen_ || decoderTables_) writer_.NewTablesMarker();
    // The trial writers copy only the bits not yet handed on.
    MoveBytes();
    const size_t start = (writer_.Bits().BitCount() + 7) & ~size_t{7};
    LzTokenWriter plain = writer_;
    plain.WriteTables(lengths, {.delta = false});
    LzTokenWriter delta = writer_;
    delta.WriteTables(lengths, {.delta = true});
    writer_ = delta.Bits().BitCount() < plain.Bits().BitCount() ? delta : plain;
    headerBits_ = static_cast<uint32_t>(writer_.Bits().BitCount() - start);
  }
  blockOpen_ = true;
  decoderTables_ = false;
  for (size_t i = first; i < last; i++) {
    if (tokens[i].kind == LzTokenKind::Filter) {
      WriteFilter(tokens[i]);
    } else {
      writer_.Write(tokens[i]);
    }
  }
}

void LzBlockCoder::WriteFilter(const LzToken& token) {
  const auto kind = static_cast<LzFilterKind>(token.value);
  const uint32_t length = token.FilterBlockLength();
  uint32_t n = 0;
  while (n < filterKinds_.size() && filterKinds_[n] != token.value) n++;
  const bool fresh = n == filterKinds_.size();
  FilterDefinitionFields f;
  // Without a number the decoder takes the last filter (or defines the
  // first one); a number field n + 1 names filter n.
  if (n != lastFilter_) f.number = n + 1;
  f.offset = token.length;
  if (fresh || filterLengths_[n] != length) f.length = length;
  if (kind == LzFilterKind::Delta) f.registers[0] = token.FilterChannels();
  if (fresh) f.code = kind == LzFilterKind::X86Calls ? X86CallsProgram() : DeltaProgram();
  const FilterDefinitionBody body = EncodeFilterDefinition(f);
  writer_.FilterDefinition(body.flags, body.body);
  if (fresh) {
    filterKinds_.push_back(token.value);
    filterLengths_.push_back(length);
  }
  filterLengths_[n] = length;
  lastFilter_ = n;
}

void LzBlockCoder::EndEntry() {
  if (!blockOpen_) {  // an entry without data still needs its tables
    std::vector<LzToken> none;
    WriteBlock(none, 0, 0);
  }
  writer_.EndOfData(false);
  writer_.Bits().AlignToByte();
  blockOpen_ = false;
  decoderTables_ = true;
}

void LzBlockCoder::HandOver() {
  if (blockOpen_ || decoderTables_) writer_.NewTablesMarker();
  writer_.Bits().AlignToByte();
  blockOpen_ = false;
  decoderTables_ = false;
}

}  // namespace zub
