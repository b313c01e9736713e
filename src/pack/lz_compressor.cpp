#include "pack/lz_compressor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "unpack/lz_format.h"

namespace zub {
namespace {

constexpr uint32_t kLookahead = 264;  // unparsed bytes kept so matches are never cut short
constexpr size_t kBufferSlack = 4 * 1024 * 1024;
constexpr size_t kBufferPad = 16;  // word-wise compares read a little past the data
constexpr uint32_t kMaxDistance = kWindowSize - 1;
// Taking back an entry that indexed more positions than this rebuilds the
// match finder's index of the history; shorter ones leave stale entries,
// which cost some compression for a while.
constexpr uint64_t kRebuildAfter = 256 * 1024;

}  // namespace

// What DropEntry needs to put back.
struct LzCompressor::Checkpoint {
  LzMatchState state;
  LzPrices prices;  // which chunk set them last depends on how far the parse went
  LzBlockCoder coder;
  uint64_t lowest;
  uint64_t entryStart;
  uint64_t historyStart;
  bool historySaved = false;
  std::vector<uint8_t> history;
};

LzCompressor::LzCompressor(int level)
    : level_(std::clamp(level, kLzFastest, kLzBest)),
      settings_(LevelSettings(level_)),
      finder_(settings_.finder),
      prices_(std::make_unique<LzPrices>()),
      buffer_(kWindowSize + kBufferSlack + kBufferPad),
      filters_(level_ >= 3) {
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
  if (!solid && reached_ > dataEnd_) {
    // An entry was taken back: its positions may still be in the finder's
    // tables. A new stream starts past every position used so far, as a
    // compressor that never saw that entry would find nothing there either.
    bufBase_ = pos_ = inserted_ = dataEnd_ = reached_;
    finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
  }
  checkpoint_ = std::make_unique<Checkpoint>();
  checkpoint_->state = state_;
  checkpoint_->prices = *prices_;
  checkpoint_->coder = coder_;
  checkpoint_->lowest = lowest_;
  checkpoint_->entryStart = dataEnd_;
  checkpoint_->historyStart =
      std::max(LowestReach(), dataEnd_ > kMaxDistance ? dataEnd_ - kMaxDistance : uint64_t{0});
  if (!solid) {
    // Nothing of the entries before shapes this one: its bytes are the same
    // whichever entries this compressor packed before (the packer's threads
    // rely on it).
    state_ = LzMatchState{};
    lowest_ = dataEnd_;
    finder_.SetLowest(lowest_);
    *prices_ = LzPrices{};
    // Positions before it are out of reach: none is indexed late (bytes
    // another method coded are indexed only when LZ data follows them).
    inserted_ = std::max(inserted_, dataEnd_);
  }
  coder_.StartEntry(solid);
  entryStart_ = dataEnd_;
  ahead_.start = ahead_.end = 0;
  tokens_.clear();
  out_.clear();
  entryPacked_ = 0;
  entryFilters_ = filters_;
  entryExecutable_ = false;
  entryOffset_ = 0;
  segment_.clear();
  blocks_.clear();
  handedOver_ = false;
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
  *prices_ = c.prices;
  coder_ = c.coder;
  lowest_ = c.lowest;
  finder_.SetLowest(lowest_);
  finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
  if (inserted_ > c.entryStart + kRebuildAfter) {
    // A long entry has pushed the history out of the finder's rows, or
    // rooted its trees in positions that are gone: index the history again.
    // (Which positions were indexed does not depend on the finder's thread;
    // how far the parse and the buffer have moved does.)
    finder_.Clear();
    for (uint64_t p = std::max(c.historyStart, lowest_); p < c.entryStart; p++) finder_.Insert(p);
  }
  inserted_ = std::min(inserted_, c.entryStart);
  ahead_.start = ahead_.end = 0;
  coder_.StartEntry(true);
  tokens_.clear();
  out_.clear();
  entryPacked_ = 0;
  checkpoint_.reset();
  entryFilters_ = false;
  entryOffset_ = 0;
  segment_.clear();
  blocks_.clear();
  handedOver_ = false;
}

void LzCompressor::Feed(const uint8_t* data, size_t size) {
  if (size == 0) return;
  handedOver_ = false;
  if (!entryFilters_) {
    FeedWindow(data, size);
    return;
  }
  while (size > 0) {
    const size_t n = std::min<size_t>(size, kFilterSegment - segment_.size());
    segment_.insert(segment_.end(), data, data + n);
    data += n;
    size -= n;
    if (segment_.size() == kFilterSegment) {
      FeedSegment(segment_.data(), segment_.size());
      segment_.clear();
    }
  }
}

void LzCompressor::FeedSegment(const uint8_t* data, size_t size) {
  if (entryOffset_ == 0) entryExecutable_ = LooksExecutable(data, size);
  LzFilterChoice choice = ChooseFilter(data, size, entryExecutable_);
  // The decoder's file offset of a block is a signed 32-bit number.
  if (choice.kind == LzFilterKind::X86Calls && entryOffset_ + size >= 0x80000000u) choice = {};
  const uint32_t n = static_cast<uint32_t>(size);
  if (choice.kind != LzFilterKind::None) {
    transformed_.resize(size);
    if (choice.kind == LzFilterKind::X86Calls) {
      std::memcpy(transformed_.data(), data, size);
      X86CallsEncode(transformed_.data(), n, static_cast<uint32_t>(entryOffset_));
    } else {
      DeltaEncode(data, transformed_.data(), n, choice.channels);
    }
    blocks_.push_back({dataEnd_, n, choice});
    data = transformed_.data();
  }
  entryOffset_ += size;
  FeedWindow(data, size);
}

void LzCompressor::FeedWindow(const uint8_t* data, size_t size, bool foreign) {
  // Foreign bytes are not parsed; only the last stretch of them is indexed
  // for matches: the window keeps all of them, the match finder what later
  // LZ data will most likely reach.
  constexpr uint64_t kIndexed = 1u << 20;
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
    reached_ = std::max(reached_, dataEnd_);
    data += n;
    size -= n;
    finder_.SetData(buffer_.data(), bufBase_, dataEnd_);
    if (foreign) {
      pos_ = dataEnd_;
      if (dataEnd_ > kIndexed) inserted_ = std::max(inserted_, dataEnd_ - kIndexed);
    } else if (dataEnd_ - pos_ >= kParseChunk + kLookahead) {
      ParseAvailable(false);
    }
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
  if (handedOver_) return;
  if (!segment_.empty()) {
    FeedSegment(segment_.data(), segment_.size());
    segment_.clear();
  }
  ParseAvailable(true);
  coder_.EndEntry();
  prices_->Set(coder_.Lengths().data());
  entryPacked_ += coder_.TakeBytes(out_);
}

void LzCompressor::SwitchOut() {
  if (handedOver_) return;
  if (!segment_.empty()) {
    FeedSegment(segment_.data(), segment_.size());
    segment_.clear();
  }
  ParseAvailable(true);
  coder_.HandOver();
  entryPacked_ += coder_.TakeBytes(out_);
  handedOver_ = true;
}

void LzCompressor::FeedForeign(const uint8_t* data, size_t size) {
  if (!handedOver_) throw std::logic_error("foreign data while the LZ coder holds the stream");
  entryOffset_ += size;
  FeedWindow(data, size, true);
}

void LzCompressor::ParseAvailable(bool final) {
  // With the finder on a thread of its own, a chunk is searched as soon as
  // it could be parsed, and parsed once the next one can be searched beside
  // it: at every point the same positions have been searched either way.
  const bool searchAhead = settings_.optimal && finderThread_;
  for (;;) {
    const uint64_t end = final ? dataEnd_ : dataEnd_ - std::min<uint64_t>(dataEnd_, kLookahead);
    if (pos_ >= end || (!final && end - pos_ < kParseChunk)) return;
    const uint64_t chunkEnd = std::min<uint64_t>(end, pos_ + kParseChunk);
    if (searchAhead && !final && end - pos_ < 2 * kParseChunk) {
      if (ahead_.start != pos_ || ahead_.end != chunkEnd) FindMatches(pos_, chunkEnd, ahead_);
      return;
    }
    const uint64_t chunkStart = pos_;
    const LzMatchState chunkState = state_;
    if (settings_.optimal) {
      ParseOptimal(pos_, chunkEnd, end, final);
      pos_ = chunkEnd;
    } else {
      pos_ = ParseLazy(pos_, chunkEnd);
    }
    if (!blocks_.empty()) PlaceFilters(chunkStart, chunkState);
    EmitChunk();
    // Nothing may move the window or use the finder while it searches.
    if (searching_.valid()) searching_.get();
  }
}

void LzCompressor::PushToken(const LzToken& token) {
  tokens_.push_back(token);
  state_.Apply(token);
}

void LzCompressor::PlaceFilters(uint64_t chunkStart, LzMatchState state) {
  std::vector<LzToken> placed;
  placed.reserve(tokens_.size() + 4);
  uint64_t p = chunkStart;
  size_t next = 0;
  for (const LzToken& t : tokens_) {
    const uint64_t length = t.kind == LzTokenKind::RepeatLast ? state.lastLength : t.length;
    while (next < blocks_.size() && blocks_[next].start < p + length) {
      const FilterBlock& b = blocks_[next++];
      if (b.start < p) throw std::logic_error("filter block passed before its token");
      placed.push_back(LzToken::Filter(static_cast<uint8_t>(b.choice.kind),
                                       static_cast<uint32_t>(b.start - p), b.length,
                                       b.choice.channels));
    }
    placed.push_back(t);
    state.Apply(t);
    p += length;
  }
  blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(next));
  tokens_.swap(placed);
}

void LzCompressor::EmitChunk() {
  if (tokens_.empty()) return;
  coder_.CodeChunk(tokens_);
  tokens_.clear();
  // The next chunk is priced with the codes of the last block.
  prices_->Set(coder_.Lengths().data());
  entryPacked_ += coder_.TakeBytes(out_);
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
