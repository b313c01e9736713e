#include "pack/lz_compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "pack/lz_code_builder.h"
#include "unpack/lz_format.h"

namespace zub {
namespace {

enum TokenKind : uint8_t { kLiteral, kLong, kShort, kRepeatLast, kOld };

// Low-distance coding marks of far long matches.
enum LowMark : uint8_t { kLowExplicit = 0, kLowStartRepeat = 1, kLowRepeated = 2 };

constexpr int kTables = 4;
constexpr int kTableSize[kTables] = {kMainSymbols, kDistanceSymbols, kLowDistanceSymbols,
                                     kRepeatLengthSymbols};
constexpr uint32_t kMaxLongLength = 260;
constexpr uint32_t kMaxOldLength = 257;
constexpr uint32_t kLookahead = 264;  // unparsed bytes kept so matches are never cut short
constexpr size_t kParseChunk = 256 * 1024;
constexpr size_t kBufferSlack = 4 * 1024 * 1024;
constexpr size_t kBufferPad = 16;  // word-wise compares read a little past the data
constexpr uint32_t kMaxDistance = kWindowSize - 1;
constexpr size_t kSegmentTokens = 4096;
constexpr uint32_t kScale = 16;  // prices in 1/16 bit
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// Taking back an entry that indexed more positions than this rebuilds the
// match finder's index of the history; shorter ones leave stale entries,
// which cost some compression for a while.
constexpr uint64_t kRebuildAfter = 256 * 1024;

uint32_t LengthFloor(uint32_t distance) {
  return 3 + (distance >= kLongerMatchDistance1 ? 1 : 0) +
         (distance >= kLongerMatchDistance2 ? 1 : 0);
}

// Slot of a distance - 1, as laid out in kDistanceSlots.
uint32_t DistanceSlot(uint32_t rest) {
  if (rest < 4) return rest;
  if (rest < 0x20000) {
    const uint32_t n = 30 - static_cast<uint32_t>(__builtin_clz(rest));
    return 2 + 2 * n + ((rest >> n) & 1);
  }
  if (rest < 0x100000) return 34 + ((rest - 0x20000) >> 16);
  return 48 + ((rest - 0x100000) >> 18);
}

struct LengthSlots {
  uint8_t slot[256];
  constexpr LengthSlots() : slot() {
    for (uint32_t coded = 0; coded < 256; coded++) {
      uint8_t s = 27;
      while (kLengthBase[s] > coded) s--;
      slot[coded] = s;
    }
  }
};
constexpr LengthSlots kLengthSlots;

uint32_t ShortSlot(uint32_t rest) {
  uint32_t i = 7;
  while (kShortDistanceBase[i] > rest) i--;
  return i;
}

void Apply(LzCompressor::State& s, const LzCompressor::Token& t) {
  switch (t.kind) {
    case kLong:
    case kShort:
      s.reps[3] = s.reps[2];
      s.reps[2] = s.reps[1];
      s.reps[1] = s.reps[0];
      s.reps[0] = t.distance;
      s.lastLength = t.length;
      s.lastDistance = t.distance;
      break;
    case kOld: {
      const uint32_t d = s.reps[t.value];
      for (uint32_t i = t.value; i > 0; i--) s.reps[i] = s.reps[i - 1];
      s.reps[0] = d;
      s.lastLength = t.length;
      s.lastDistance = d;
      break;
    }
    default:
      break;
  }
}

// Symbol counts of the four tables.
struct Histogram {
  uint32_t count[kTables][kMainSymbols];

  void Clear() { std::memset(count, 0, sizeof count); }
  void Add(const Histogram& other) {
    for (int t = 0; t < kTables; t++) {
      for (int s = 0; s < kTableSize[t]; s++) count[t][s] += other.count[t][s];
    }
  }
  // Counts a token; with exact set, the low-distance marks are honoured.
  void Count(const LzCompressor::Token& t, bool exact) {
    switch (t.kind) {
      case kLiteral:
        count[0][t.value]++;
        break;
      case kLong: {
        const uint32_t coded = t.length - LengthFloor(t.distance);
        count[0][kSymLongMatch + kLengthSlots.slot[coded]]++;
        const uint32_t rest = t.distance - 1;
        const uint32_t d = DistanceSlot(rest);
        count[1][d]++;
        if (d >= 10) {
          if (!exact || t.value == kLowExplicit) {
            count[2][rest & 15]++;
          } else if (t.value == kLowStartRepeat) {
            count[2][kLowDistanceRepeat]++;
          }
        }
        break;
      }
      case kShort:
        count[0][kSymShortMatch + ShortSlot(t.distance - 1)]++;
        break;
      case kRepeatLast:
        count[0][kSymRepeatLast]++;
        break;
      case kOld:
        count[0][kSymOldDistance + t.value]++;
        count[3][kLengthSlots.slot[t.length - 2]]++;
        break;
    }
  }
  // Entropy estimate of the coded symbols, in bits.
  double Cost() const {
    double bits = 0;
    for (int t = 0; t < kTables; t++) {
      double total = 0, sum = 0;
      for (int s = 0; s < kTableSize[t]; s++) {
        const double f = count[t][s];
        if (f > 0) {
          total += f;
          sum += f * std::log2(f);
        }
      }
      if (total > 0) bits += total * std::log2(total) - sum;
    }
    return bits;
  }
};

}  // namespace

// Prices of symbols and of whole matches, in 1/16 bit, from code lengths.
struct LzCompressor::Prices {
  uint32_t table[kTables][kMainSymbols];
  uint32_t averageLiteral;
  uint32_t oldLength[kMaxOldLength + 1];  // main symbol not included
  uint32_t longLength[256];               // by coded length, main symbol included
  uint32_t shortMatch[257];               // by distance

  Prices() {
    uint8_t lengths[kTables][kMainSymbols] = {};
    for (int s = 0; s < kMainSymbols; s++) lengths[0][s] = 8;
    for (int s = 0; s < kDistanceSymbols; s++) lengths[1][s] = 6;
    for (int s = 0; s < kLowDistanceSymbols; s++) lengths[2][s] = 4;
    for (int s = 0; s < kRepeatLengthSymbols; s++) lengths[3][s] = 5;
    Set(lengths);
  }

  template <typename Lengths>
  void Set(const Lengths& lengths) {
    for (int t = 0; t < kTables; t++) {
      uint32_t longest = 0;
      for (int s = 0; s < kTableSize[t]; s++) longest = std::max<uint32_t>(longest, lengths[t][s]);
      // A symbol without a code would get one of about the longest length.
      const uint32_t unused = longest == 0 ? 8 : std::min<uint32_t>(longest + 1, 15);
      for (int s = 0; s < kTableSize[t]; s++) {
        table[t][s] = (lengths[t][s] != 0 ? lengths[t][s] : unused) * kScale;
      }
    }
    double weight = 0, sum = 0;
    for (int s = 0; s < 256; s++) {
      const double p = std::exp2(-static_cast<double>(table[0][s]) / kScale);
      weight += p;
      sum += p * table[0][s];
    }
    averageLiteral = static_cast<uint32_t>(sum / weight);
    for (uint32_t len = 2; len <= kMaxOldLength; len++) {
      const uint32_t s = kLengthSlots.slot[len - 2];
      oldLength[len] = table[3][s] + kLengthBits[s] * kScale;
    }
    for (uint32_t coded = 0; coded < 256; coded++) {
      const uint32_t s = kLengthSlots.slot[coded];
      longLength[coded] = table[0][kSymLongMatch + s] + kLengthBits[s] * kScale;
    }
    for (uint32_t d = 1; d <= 256; d++) {
      const uint32_t s = ShortSlot(d - 1);
      shortMatch[d] = table[0][kSymShortMatch + s] + kShortDistanceBits[s] * kScale;
    }
  }

  uint32_t Distance(uint32_t distance) const {
    const uint32_t rest = distance - 1;
    const uint32_t d = DistanceSlot(rest);
    const uint32_t bits = kDistanceSlots.bits[d];
    if (d < 10) return table[1][d] + bits * kScale;
    return table[1][d] + (bits > 4 ? bits - 4 : 0) * kScale + table[2][rest & 15];
  }
  uint32_t Long(uint32_t length, uint32_t distance, uint32_t distancePrice) const {
    return distancePrice + longLength[length - LengthFloor(distance)];
  }
};

struct LzCompressor::Node {
  uint32_t cost;
  uint32_t from;
  Token edge;
  State state;
};

// What DropEntry needs to put back.
struct LzCompressor::Checkpoint {
  State state;
  LzTokenWriter tableWriter;
  bool decoderTables;
  uint32_t previousLow;
  uint8_t lengths[kTables][300];
  uint32_t codes[kTables][300];
  uint64_t lowest;
  uint64_t entryStart;
  uint64_t historyStart;
  bool historySaved = false;
  std::vector<uint8_t> history;
};

namespace {

struct LevelConfig {
  LzFinderConfig finder;
  bool lazy;             // try the next position before taking a match
  uint32_t maxLazy;      // matches this long are taken without trying
  uint32_t insertLimit;  // positions inside longer matches are not inserted
};

LevelConfig Config(int level) {
  switch (level) {
    case 1:
      return {{LzFinderMode::Rows, 14, 4, 32, false}, false, 0, 16};
    case 2:
      return {{LzFinderMode::Rows, 14, 4, 24, false}, true, 8, 16};
    case 3:
      return {{LzFinderMode::Rows, 15, 8, 48, false}, true, 16, 16};
    case 4:
      return {{LzFinderMode::Tree, 20, 16, 258, true}, true, 258, 260};
    default:
      return {{LzFinderMode::Tree, 22, 64, 258, true}, true, 258, 260};
  }
}

}  // namespace

LzCompressor::LzCompressor(int level)
    : level_(std::clamp(level, kLzFastest, kLzBest)),
      finder_(Config(level_).finder),
      prices_(std::make_unique<Prices>()),
      buffer_(kWindowSize + kBufferSlack + kBufferPad) {
  const LevelConfig config = Config(level_);
  lazy_ = config.lazy;
  maxLazy_ = config.maxLazy;
  nice_ = config.finder.niceLength;
  insertLimit_ = config.insertLimit;
  finder_.SetMaxDistance(kMaxDistance);
  finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
  finder_.SetLowest(lowest_);
}

LzCompressor::~LzCompressor() = default;

uint64_t LzCompressor::LowestReach() const {
  return std::max(lowest_, bufBase_);
}

void LzCompressor::BeginEntry(bool solid) {
  if (pos_ != dataEnd_) throw std::logic_error("entry begun before the previous one ended");
  checkpoint_ = std::make_unique<Checkpoint>();
  checkpoint_->state = state_;
  checkpoint_->tableWriter = tableWriter_;
  checkpoint_->decoderTables = decoderTables_;
  checkpoint_->previousLow = previousLow_;
  std::memcpy(checkpoint_->lengths, lengths_, sizeof lengths_);
  std::memcpy(checkpoint_->codes, codes_, sizeof codes_);
  checkpoint_->lowest = lowest_;
  checkpoint_->entryStart = dataEnd_;
  checkpoint_->historyStart =
      std::max(LowestReach(), dataEnd_ > kMaxDistance ? dataEnd_ - kMaxDistance : uint64_t{0});
  if (!solid) {
    state_ = State{};
    tableWriter_.StartNonSolid();
    decoderTables_ = false;
    lowest_ = dataEnd_;
    finder_.SetLowest(lowest_);
  }
  blockOpen_ = false;
  tokens_.clear();
  out_.clear();
  acc_ = 0;
  accBits_ = 0;
  entryPacked_ = 0;
}

void LzCompressor::DropEntry() {
  if (!checkpoint_) throw std::logic_error("no entry to drop");
  Checkpoint& c = *checkpoint_;
  if (c.historySaved) {
    std::memcpy(buffer_.data(), c.history.data(), c.history.size());
    bufBase_ = c.historyStart;
  }
  dataEnd_ = c.entryStart;
  pos_ = c.entryStart;
  state_ = c.state;
  tableWriter_ = c.tableWriter;
  decoderTables_ = c.decoderTables;
  previousLow_ = c.previousLow;
  std::memcpy(lengths_, c.lengths, sizeof lengths_);
  std::memcpy(codes_, c.codes, sizeof codes_);
  lowest_ = c.lowest;
  finder_.SetLowest(lowest_);
  finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
  if (c.historySaved || inserted_ > c.entryStart + kRebuildAfter) {
    // A long entry has pushed the history out of the finder's rows, or
    // rooted its trees in positions that are gone: index the history again.
    finder_.Clear();
    for (uint64_t p = std::max(c.historyStart, lowest_); p < c.entryStart; p++) finder_.Insert(p);
  }
  inserted_ = std::min(inserted_, c.entryStart);
  blockOpen_ = false;
  tokens_.clear();
  out_.clear();
  acc_ = 0;
  accBits_ = 0;
  entryPacked_ = 0;
  checkpoint_.reset();
}

void LzCompressor::Feed(const uint8_t* data, size_t size) {
  const size_t capacity = kWindowSize + kBufferSlack;
  while (size > 0) {
    size_t used = static_cast<size_t>(dataEnd_ - bufBase_);
    if (used == capacity) {
      MakeRoom();
      used = static_cast<size_t>(dataEnd_ - bufBase_);
    }
    const size_t n = std::min(capacity - used, size);
    std::memcpy(buffer_.data() + used, data, n);
    dataEnd_ += n;
    data += n;
    size -= n;
    finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
    if (dataEnd_ - pos_ >= kParseChunk + kLookahead) ParseAvailable(false);
  }
}

void LzCompressor::MakeRoom() {
  ParseAvailable(false);
  // Keep the window before the parse position and everything after it.
  const uint64_t keep = std::max(bufBase_, pos_ > kWindowSize ? pos_ - kWindowSize : uint64_t{0});
  if (keep == bufBase_) throw std::logic_error("input buffer cannot make room");
  if (checkpoint_ && !checkpoint_->historySaved && keep > checkpoint_->historyStart) {
    // The history before the entry is about to go: keep a copy so that the
    // entry can still be taken back.
    Checkpoint& c = *checkpoint_;
    const uint8_t* from = buffer_.data() + (c.historyStart - bufBase_);
    c.history.assign(from, from + (c.entryStart - c.historyStart));
    c.historySaved = true;
  }
  std::memmove(buffer_.data(), buffer_.data() + (keep - bufBase_),
               static_cast<size_t>(dataEnd_ - keep));
  bufBase_ = keep;
  finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
}

void LzCompressor::EndEntry() {
  ParseAvailable(true);
  if (!blockOpen_) WriteBlock(0, 0);  // an entry without data still needs its tables
  // Block end, end of the entry's data; the decoder keeps the tables for
  // the next solid entry, which may use them or replace them at once.
  PutBits(codes_[0][kSymEndOfBlock], lengths_[0][kSymEndOfBlock]);
  PutBits(0, 1);
  PutBits(0, 1);
  AlignOutput();
  blockOpen_ = false;
  decoderTables_ = true;
}

void LzCompressor::ParseAvailable(bool final) {
  for (;;) {
    const uint64_t end = final ? dataEnd_ : dataEnd_ - std::min<uint64_t>(dataEnd_, kLookahead);
    if (pos_ >= end || (!final && end - pos_ < kParseChunk)) return;
    const uint64_t chunkEnd = std::min<uint64_t>(end, pos_ + kParseChunk);
    if (level_ == kLzBest) {
      ParseOptimal(pos_, chunkEnd);
      pos_ = chunkEnd;
    } else {
      pos_ = ParseLazy(pos_, chunkEnd);
    }
    EmitChunk();
  }
}

void LzCompressor::PushToken(const Token& token) {
  tokens_.push_back(token);
  Apply(state_, token);
}

// ---------------------------------------------------------------------------
// Lazy parsing

namespace {

struct Choice {
  LzCompressor::Token token;
  int32_t gain;  // bits saved against literals, in 1/16 bit
  uint32_t length;
};

}  // namespace

uint64_t LzCompressor::ParseLazy(uint64_t start, uint64_t end) {
  const Prices& prices = *prices_;
  const int32_t literal = static_cast<int32_t>(prices.averageLiteral);
  const uint64_t lowestReach = LowestReach();
  LzMatch found[LzMatchFinder::kMaxMatches];

  auto best = [&](uint64_t p) {
    Choice choice{{kLiteral, buffer_[p - bufBase_], 1, 0}, 0, 1};
    while (inserted_ < p) finder_.Insert(inserted_++);
    const uint8_t* cur = buffer_.data() + (p - bufBase_);
    const uint32_t maxLength =
        static_cast<uint32_t>(std::min<uint64_t>(kMaxLongLength, dataEnd_ - p));
    auto consider = [&](const Token& t, uint32_t length, uint32_t price) {
      const int32_t gain = static_cast<int32_t>(length) * literal - static_cast<int32_t>(price);
      if (gain > choice.gain) choice = {t, gain, length};
    };
    for (uint32_t r = 0; r < 4; r++) {
      const uint32_t d = state_.reps[r];
      // The first two bytes settle most candidates before a full compare.
      if (d == 0 || d > p - lowestReach || cur[0] != cur[-int64_t{d}] ||
          cur[1] != cur[1 - int64_t{d}] || maxLength < 2) {
        continue;
      }
      const uint32_t len =
          LzMatchFinder::MatchLength(cur, cur - d, std::min(kMaxOldLength, maxLength));
      consider({kOld, static_cast<uint8_t>(r), static_cast<uint16_t>(len), 0}, len,
               prices.table[0][kSymOldDistance + r] + prices.oldLength[len]);
      const uint32_t last = state_.lastLength;
      if (r == 0 && last >= 2 && last <= len) {
        consider({kRepeatLast, 0, static_cast<uint16_t>(last), 0}, last,
                 prices.table[0][kSymRepeatLast]);
      }
    }
    const int n = finder_.All(p, maxLength, found);
    inserted_ = p + 1;
    for (int i = 0; i < n; i++) {
      const uint32_t len = found[i].length, d = found[i].distance;
      if (len == 2) {
        consider({kShort, 0, 2, d}, 2, prices.shortMatch[d]);
      } else {
        consider({kLong, 0, static_cast<uint16_t>(len), d}, len,
                 prices.Long(len, d, prices.Distance(d)));
      }
    }
    return choice;
  };

  uint64_t p = start;
  while (p < end) {
    Choice c = best(p);
    if (c.token.kind == kLiteral) {
      PushToken(c.token);
      p++;
      continue;
    }
    if (lazy_) {
      while (p + 1 < end && c.length < maxLazy_) {
        const Choice next = best(p + 1);
        if (next.gain <= c.gain) break;
        PushToken({kLiteral, buffer_[p - bufBase_], 1, 0});
        p++;
        c = next;
      }
    }
    PushToken(c.token);
    const uint32_t length = c.length;
    if (length > insertLimit_) inserted_ = std::max(inserted_, p + length);
    p += length;
  }
  return p;  // the last match may reach past end
}

// ---------------------------------------------------------------------------
// Optimal parsing

void LzCompressor::ParseOptimal(uint64_t start, uint64_t end) {
  // Matches of every position first: the shortest path may run twice.
  const size_t count = static_cast<size_t>(end - start);
  matchStart_.resize(count + 1);
  matches_.clear();
  LzMatch found[LzMatchFinder::kMaxMatches];
  uint64_t skipTo = start;
  for (size_t i = 0; i < count; i++) {
    const uint64_t p = start + i;
    matchStart_[i] = static_cast<uint32_t>(matches_.size());
    while (inserted_ < p) finder_.Insert(inserted_++);
    if (p < skipTo) {
      finder_.Insert(p);
      inserted_ = p + 1;
      continue;
    }
    const uint32_t maxLength =
        static_cast<uint32_t>(std::min<uint64_t>(kMaxLongLength, dataEnd_ - p));
    const int n = finder_.All(p, maxLength, found);
    inserted_ = p + 1;
    matches_.insert(matches_.end(), found, found + n);
    if (n > 0 && found[n - 1].length >= nice_) skipTo = p + found[n - 1].length;
  }
  matchStart_[count] = static_cast<uint32_t>(matches_.size());

  // A first path priced with the previous block's codes gives the
  // statistics that price the second.
  const State saved = state_;
  const size_t firstToken = tokens_.size();
  RunShortestPath(start, end);
  Histogram h;
  h.Clear();
  for (size_t i = firstToken; i < tokens_.size(); i++) h.Count(tokens_[i], false);
  h.count[0][kSymEndOfBlock]++;
  uint8_t lengths[kTables][kMainSymbols] = {};
  for (int t = 0; t < kTables; t++) {
    const std::vector<uint8_t> l =
        LimitedCodeLengths(std::vector<uint64_t>(h.count[t], h.count[t] + kTableSize[t]), 15);
    std::copy(l.begin(), l.end(), lengths[t]);
  }
  prices_->Set(lengths);
  tokens_.resize(firstToken);
  state_ = saved;
  RunShortestPath(start, end);
}

void LzCompressor::RunShortestPath(uint64_t start, uint64_t end) {
  const Prices& prices = *prices_;
  const uint64_t lowestReach = LowestReach();
  const uint32_t count = static_cast<uint32_t>(end - start);
  nodes_.resize(count + 1);
  for (uint32_t j = 1; j <= count; j++) nodes_[j].cost = kInfinite;
  nodes_[0].cost = 0;
  nodes_[0].state = state_;

  auto relax = [&](uint32_t j, uint32_t cost, uint32_t from, const Token& edge) {
    Node& n = nodes_[j];
    if (cost < n.cost) {
      n.cost = cost;
      n.from = from;
      n.edge = edge;
    }
  };

  uint32_t skipUntil = 0;
  for (uint32_t i = 0; i < count; i++) {
    Node& node = nodes_[i];
    // Nodes inside a skipped stretch may not have been reached at all.
    if (node.cost == kInfinite) continue;
    if (i > 0) {
      node.state = nodes_[node.from].state;
      Apply(node.state, node.edge);
    }
    if (i < skipUntil) continue;
    const uint64_t p = start + i;
    const uint8_t* cur = buffer_.data() + (p - bufBase_);
    const uint32_t c = node.cost;
    const State& s = node.state;
    const uint32_t room = count - i;
    const uint32_t maxLength =
        static_cast<uint32_t>(std::min<uint64_t>({kMaxLongLength, dataEnd_ - p, room}));

    relax(i + 1, c + prices.table[0][cur[0]], i, {kLiteral, cur[0], 1, 0});
    uint32_t longest = 0;
    for (uint32_t r = 0; r < 4; r++) {
      const uint32_t d = s.reps[r];
      if (d == 0 || d > p - lowestReach) continue;
      bool seen = false;
      for (uint32_t q = 0; q < r; q++) seen |= s.reps[q] == d;
      if (seen) continue;
      const uint32_t len =
          LzMatchFinder::MatchLength(cur, cur - d, std::min(kMaxOldLength, maxLength));
      if (len < 2) continue;
      const uint32_t base = c + prices.table[0][kSymOldDistance + r];
      for (uint32_t l = 2; l <= len; l++) {
        relax(i + l, base + prices.oldLength[l], i,
              {kOld, static_cast<uint8_t>(r), static_cast<uint16_t>(l), 0});
      }
      if (r == 0 && s.lastLength >= 2 && s.lastLength <= len) {
        relax(i + s.lastLength, c + prices.table[0][kSymRepeatLast], i,
              {kRepeatLast, 0, static_cast<uint16_t>(s.lastLength), 0});
      }
      longest = std::max(longest, len);
    }
    uint32_t covered = 1;
    for (uint32_t k = matchStart_[i]; k < matchStart_[i + 1]; k++) {
      const uint32_t d = matches_[k].distance;
      const uint32_t len = std::min(matches_[k].length, maxLength);
      if (len <= covered) continue;
      uint32_t l = covered + 1;
      if (l == 2) {
        if (d <= 256) relax(i + 2, c + prices.shortMatch[d], i, {kShort, 0, 2, d});
        l = 3;
      }
      const uint32_t floor = LengthFloor(d);
      if (l < floor) l = floor;
      const uint32_t distancePrice = c + prices.Distance(d);
      for (; l <= len; l++) {
        relax(i + l, prices.Long(l, d, distancePrice), i, {kLong, 0, static_cast<uint16_t>(l), d});
      }
      covered = len;
      longest = std::max(longest, len);
    }
    // A very long match is taken as it is; the positions it covers are not
    // worth a search.
    if (longest >= nice_) skipUntil = i + longest;
  }

  // The path back from the end, then its tokens in order.
  std::vector<Token> path;
  for (uint32_t j = count; j > 0; j = nodes_[j].from) path.push_back(nodes_[j].edge);
  for (size_t k = path.size(); k > 0; k--) PushToken(path[k - 1]);
}

// ---------------------------------------------------------------------------
// Blocks

void LzCompressor::EmitChunk() {
  if (tokens_.empty()) return;
  // Segments of the chunk; neighbours share a block while one table set
  // codes them about as well as two would, header included.
  std::vector<Histogram> segments((tokens_.size() + kSegmentTokens - 1) / kSegmentTokens);
  for (size_t s = 0; s < segments.size(); s++) {
    segments[s].Clear();
    const size_t last = std::min(tokens_.size(), (s + 1) * kSegmentTokens);
    for (size_t i = s * kSegmentTokens; i < last; i++) segments[s].Count(tokens_[i], false);
  }
  Histogram block = segments[0];
  double blockCost = block.Cost();
  size_t blockStart = 0;
  for (size_t s = 1; s < segments.size(); s++) {
    Histogram merged = block;
    merged.Add(segments[s]);
    const double mergedCost = merged.Cost();
    const double segmentCost = segments[s].Cost();
    if (mergedCost <= blockCost + segmentCost + headerBits_) {
      block = merged;
      blockCost = mergedCost;
      continue;
    }
    WriteBlock(blockStart, s * kSegmentTokens);
    blockStart = s * kSegmentTokens;
    block = segments[s];
    blockCost = segmentCost;
  }
  WriteBlock(blockStart, tokens_.size());
  tokens_.clear();
}

uint32_t LzCompressor::MarkLowDistances(size_t first, size_t last, uint32_t previousLow) {
  // Where sixteen far matches in a row share the low bits that were coded
  // last, one repeat symbol codes all of them. Runs are only started when
  // they end inside the block, so no repeat is pending at its end.
  std::vector<size_t> far;
  for (size_t i = first; i < last; i++) {
    const Token& t = tokens_[i];
    if (t.kind == kLong && DistanceSlot(t.distance - 1) >= 10) far.push_back(i);
  }
  std::vector<uint32_t> run(far.size() + 1, 0);
  for (size_t k = far.size(); k > 0; k--) {
    const uint32_t low = (tokens_[far[k - 1]].distance - 1) & 15;
    const bool same = k < far.size() && ((tokens_[far[k]].distance - 1) & 15) == low;
    run[k - 1] = same ? run[k] + 1 : 1;
  }
  int repeatsLeft = 0;
  for (size_t k = 0; k < far.size(); k++) {
    Token& t = tokens_[far[k]];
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

void LzCompressor::WriteBlock(size_t first, size_t last) {
  // A solid entry may go on with the tables the decoder still holds from
  // the entry before, when they code every symbol and that is cheaper than
  // a block end and tables of its own.
  bool reuse = false;
  if (!blockOpen_ && decoderTables_) {
    MarkLowDistances(first, last, previousLow_);
    Histogram old;
    old.Clear();
    for (size_t i = first; i < last; i++) old.Count(tokens_[i], true);
    old.count[0][kSymEndOfBlock]++;
    uint64_t oldBits = 0;
    bool coded = true;
    for (int t = 0; t < kTables && coded; t++) {
      for (int s = 0; s < kTableSize[t]; s++) {
        if (old.count[t][s] == 0) continue;
        if (lengths_[t][s] == 0) {
          coded = false;
          break;
        }
        oldBits += uint64_t{old.count[t][s]} * lengths_[t][s];
      }
    }
    if (coded) {
      const double newBits = old.Cost() + headerBits_ + lengths_[0][kSymEndOfBlock] + 8;
      reuse = static_cast<double>(oldBits) <= newBits;
    }
  }

  if (reuse) {
    previousLow_ = MarkLowDistances(first, last, previousLow_);
  } else {
    previousLow_ = MarkLowDistances(first, last, 0);
    Histogram h;
    h.Clear();
    for (size_t i = first; i < last; i++) h.Count(tokens_[i], true);
    h.count[0][kSymEndOfBlock]++;
    LzCodeLengths all{};
    size_t at = 0;
    for (int t = 0; t < kTables; t++) {
      const std::vector<uint8_t> l =
          LimitedCodeLengths(std::vector<uint64_t>(h.count[t], h.count[t] + kTableSize[t]), 15);
      std::copy(l.begin(), l.end(), all.begin() + at);
      at += l.size();
    }

    // The end of the block before (in this entry, or the tables the decoder
    // kept from the entry before), then the table header, plain or as
    // deltas, whichever is shorter.
    if (blockOpen_ || decoderTables_) {
      PutBits(codes_[0][kSymEndOfBlock], lengths_[0][kSymEndOfBlock]);
      PutBits(1, 1);
    }
    AlignOutput();
    LzTokenWriter plain = tableWriter_;
    plain.WriteTables(all, {.delta = false});
    LzTokenWriter delta = tableWriter_;
    delta.WriteTables(all, {.delta = true});
    tableWriter_ = delta.Bits().BitCount() < plain.Bits().BitCount() ? delta : plain;
    const size_t bits = tableWriter_.Bits().BitCount();
    const std::vector<uint8_t> header = tableWriter_.TakeBytes();
    for (size_t i = 0; i < bits / 8; i++) PutBits(header[i], 8);
    if (bits % 8 != 0) PutBits(header[bits / 8] >> (8 - bits % 8), static_cast<int>(bits % 8));
    headerBits_ = static_cast<uint32_t>(bits);

    at = 0;
    for (int t = 0; t < kTables; t++) {
      const std::vector<uint8_t> l(all.begin() + at, all.begin() + at + kTableSize[t]);
      const std::vector<uint32_t> codes = CanonicalCodes(l);
      for (int s = 0; s < kTableSize[t]; s++) {
        lengths_[t][s] = l[s];
        codes_[t][s] = codes[s];
      }
      at += kTableSize[t];
    }
  }
  blockOpen_ = true;
  decoderTables_ = false;

  auto symbol = [this](int table, uint32_t s) { PutBits(codes_[table][s], lengths_[table][s]); };
  for (size_t i = first; i < last; i++) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case kLiteral:
        symbol(0, t.value);
        break;
      case kLong: {
        const uint32_t coded = t.length - LengthFloor(t.distance);
        const uint32_t ls = kLengthSlots.slot[coded];
        symbol(0, kSymLongMatch + ls);
        if (kLengthBits[ls] != 0) PutBits(coded - kLengthBase[ls], kLengthBits[ls]);
        const uint32_t rest = t.distance - 1;
        const uint32_t d = DistanceSlot(rest);
        const uint32_t extra = rest - kDistanceSlots.base[d];
        const int bits = kDistanceSlots.bits[d];
        symbol(1, d);
        if (d >= 10) {
          if (bits > 4) PutBits(extra >> 4, bits - 4);
          if (t.value == kLowExplicit) symbol(2, extra & 15);
          if (t.value == kLowStartRepeat) symbol(2, kLowDistanceRepeat);
        } else if (bits > 0) {
          PutBits(extra, bits);
        }
        break;
      }
      case kShort: {
        const uint32_t s = ShortSlot(t.distance - 1);
        symbol(0, kSymShortMatch + s);
        PutBits(t.distance - 1 - kShortDistanceBase[s], kShortDistanceBits[s]);
        break;
      }
      case kRepeatLast:
        symbol(0, kSymRepeatLast);
        break;
      case kOld: {
        symbol(0, kSymOldDistance + t.value);
        const uint32_t ls = kLengthSlots.slot[t.length - 2];
        symbol(3, ls);
        if (kLengthBits[ls] != 0) PutBits(t.length - 2 - kLengthBase[ls], kLengthBits[ls]);
        break;
      }
    }
  }
  prices_->Set(lengths_);
}

// ---------------------------------------------------------------------------
// Bit output

void LzCompressor::PutBits(uint32_t value, int count) {
  acc_ = (acc_ << count) | value;
  accBits_ += count;
  if (accBits_ >= 32) {
    accBits_ -= 32;
    const uint32_t word = static_cast<uint32_t>(acc_ >> accBits_);
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    out_.insert(out_.end(), bytes, bytes + 4);
    entryPacked_ += 4;
  }
}

void LzCompressor::AlignOutput() {
  if (accBits_ % 8 != 0) PutBits(0, 8 - accBits_ % 8);
  while (accBits_ >= 8) {
    accBits_ -= 8;
    out_.push_back(static_cast<uint8_t>(acc_ >> accBits_));
    entryPacked_++;
  }
}

std::vector<uint8_t> LzCompress(const uint8_t* data, size_t size, int level) {
  LzCompressor compressor(level);
  compressor.BeginEntry(false);
  std::vector<uint8_t> packed;
  const size_t step = 1 << 20;
  for (size_t at = 0; at < size; at += step) {
    compressor.Feed(data + at, std::min(step, size - at));
    packed.insert(packed.end(), compressor.Output().begin(), compressor.Output().end());
    compressor.Output().clear();
  }
  compressor.EndEntry();
  packed.insert(packed.end(), compressor.Output().begin(), compressor.Output().end());
  return packed;
}

}  // namespace zub
