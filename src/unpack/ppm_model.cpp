/*
 * Decodes bytes with an adaptive context model held in the UnitHeap, where contexts and states are
 * offsets: a context keeps its symbol count at c, frequency sum at c+2, states offset at c+4 and
 * suffix at c+8, and a one-symbol context keeps its single state inline at c+2. NextPpmByte drives
 * each byte: BeginSymbol chooses binary or multi-symbol coding, a hit or escape step updates
 * frequencies and fills the interval the range decoder consumes, and escapes repeat through suffix
 * contexts with already refused symbols excluded. FinishSymbol then learns the byte and moves
 * curContext_. StartPpm must run first, and a full heap makes LearnSymbol rebuild the model from
 * scratch.
 */
#include "unpack/ppm_model.h"

#include <cassert>

#include "common/messages.h"
#include "unpack/lz_decoder.h"

namespace zub {

namespace {

// Seeds of the binary cells: ResetModel gives column j the seed j % 8 and divides it by row + 2,
// so rows of higher counts start nearer 0x4000.
constexpr uint16_t kBinaryEscapeInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                           0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by the updated cell >> 10 in BinaryMiss; LearnSymbol adds the result to the sum of a
// one-symbol context that gains a second symbol.
constexpr uint8_t kEscapeInitByMean[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// A state is symbol (byte 0), frequency (byte 1) and a 4-byte successor offset; a heap unit holds
// two, hence (n + 1) / 2 units for n states.
constexpr uint32_t kStateSize = 6;
// A state whose frequency passes this after a hit makes its context halve all frequencies.
constexpr uint32_t kMaxFreq = 124;
// Frequencies of a one-symbol context's state and of the binary cells.
constexpr uint32_t kBinaryFreqLimit = 128;
// A hit adds 128 - ((p + 32) >> 7) and a miss subtracts (p + 32) >> 7; for p = 8192 a hit gives
// 8256 and a miss 8128.
constexpr uint32_t kProbabilityInterval = 128;  // 1 << 7
constexpr uint32_t kProbabilityRound = 32;
constexpr int kProbabilityPeriodBits = 7;
// Longest chain of contexts BuildSuccessors can make: one per order.
constexpr int kMaxChain = kPpmMaxOrder + 2;

// Input bytes for the range decoder from the LZ decoder's buffer.
struct DecoderInput {
  LzDecoder& decoder;
  // Each call takes the next byte from the LZ decoder's input.
  uint8_t Next() { return decoder.TakeInputByte(); }
};

}  // namespace

uint8_t PpmOrderBits(int order) {
  assert(order >= kPpmMinOrder && order <= kPpmMaxOrder);
  // Orders 2..16 map to bits 1..15.
  if (order <= 16) return static_cast<uint8_t>(order - 1);
  // Orders above 16 go in steps of three; an order between two steps is
  // taken down to the lower one.
  return static_cast<uint8_t>((order - 16) / 3 + 16 - 1);
}

int PpmOrderOfBits(uint8_t bits) {
  // Only the low five bits count; bits 0 give order 1, which StartPpm takes as a request to
  // release the model.
  int order = (bits & kPpmOrderMask) + 1;
  if (order > 16) order = 16 + (order - 16) * 3;
  return order;
}

PpmModel::PpmModel() {
  std::memset(seenMask_, 0, sizeof seenMask_);
  // Rows of the escape estimators by the number of symbols left: one row
  // each for 1, 2 and 3, then rows for runs of growing length.
  int i = 0;
  // Rows 0, 1 and 2 serve 1, 2 and 3 symbols left; then row 3 serves one count, row 4 two, row 5
  // three, and so on, so count index 255 lands on row 24, the last of escapeEstimators_.
  for (; i < 3; i++) seeRowOfCount_[i] = static_cast<uint8_t>(i);
  for (int value = 3, run = 1; i < 256; value++, run++) {
    for (int r = 0; r < run && i < 256; r++) seeRowOfCount_[i++] = static_cast<uint8_t>(value);
  }
  assert(seeRowOfCount_[255] == 24);
  // Column offsets by the suffix's symbol count minus one: 1 gives 0, 2 gives 2, 3..11 give 4,
  // more give 6.
  binColumnOfCount_[0] = 0;
  binColumnOfCount_[1] = 2;
  for (i = 2; i < 11; i++) binColumnOfCount_[i] = 4;
  for (; i < 256; i++) binColumnOfCount_[i] = 6;
  // Symbols 64 and above carry flag 8, which BinaryCell and PrepareEscape add to their column.
  for (i = 0; i < 256; i++) highSymbolFlag_[i] = i < 64 ? 0 : 8;
}

void PpmModel::InitModel(int order) {
  assert(heap.HasMemory());
  escapeStamp_ = 1;
  maxOrder_ = order;
  ResetModel();
  // Shift 7 keeps EscapedHit from ever adapting this estimator, which serves only contexts with
  // all 256 symbols.
  fallbackEstimator_ = {0, 7, 0};
}

void PpmModel::ClearMask() {
  // A stamp that wrapped to 0 could match stale mask bytes, so the mask is cleared with the stamp.
  escapeStamp_ = 1;
  std::memset(seenMask_, 0, sizeof seenMask_);
}

void PpmModel::ResetModel() {
  std::memset(seenMask_, 0, sizeof seenMask_);
  heap.ResetHeap();
  // For order 6 the run starts at -7; while binRun_ is negative, BinaryCell's (binRun_ >> 26) &
  // 0x20 adds 32 to the column, so seven hits pass before those cells are left.
  binRunStart_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  curContext_ = topContext_ = heap.TakeContextUnit();
  // Suffix 0 marks the root, where suffix walks stop.
  Store32(curContext_ + 8, 0);
  // orderDrop_ counts how far curContext_ sits below the top order; 0 means at the top.
  orderDrop_ = maxOrder_;
  Store16(curContext_, 256);
  // The root holds every byte with frequency 1, so its sum starts at 256 + 1.
  Store16(curContext_ + 2, 257);
  const uint32_t states = heap.TakeUnits(128);
  Store32(curContext_ + 4, states);
  hitState_ = states;
  for (uint32_t i = 0; i < 256; i++) {
    uint8_t* s = heap.At(states + i * kStateSize);
    s[0] = static_cast<uint8_t>(i);
    s[1] = 1;
    std::memset(s + 2, 0, 4);
  }
  binRun_ = binRunStart_;
  lastHit_ = 0;
  for (int i = 0; i < 128; i++) {
    for (int k = 0; k < 8; k++) {
      for (int m = 0; m < 64; m += 8) {
        binaryProbabilities_[i][k + m] =
            static_cast<uint16_t>(0x4000 - kBinaryEscapeInit[k] / (i + 2));
      }
    }
  }
  for (int i = 0; i < 25; i++) {
    for (int k = 0; k < 16; k++) {
      // Each row starts with an escape weight of sum >> shift = 5 * row + 10, for row 0 a sum of
      // 80 giving 10.
      escapeEstimators_[i][k] = {static_cast<uint16_t>((5 * i + 10) * 8), 3, 4};
    }
  }
}

void PpmModel::SwapStates(uint32_t a, uint32_t b) {
  uint8_t t[kStateSize];
  std::memcpy(t, heap.At(a), kStateSize);
  std::memmove(heap.At(a), heap.At(b), kStateSize);
  std::memcpy(heap.At(b), t, kStateSize);
}

uint32_t PpmModel::StateOf(uint32_t c, uint8_t symbol) const {
  const uint32_t n = SymbolCount(c);
  // A one-symbol context's state sits inline, so it is returned without comparing its symbol.
  if (n == 1) return c + 2;
  uint32_t s = States(c);
  for (uint32_t i = 0; i < n; i++, s += kStateSize) {
    if (Sym(s) == symbol) return s;
  }
  return 0;  // only in a model that damaged data has led astray
}

PpmModel::Kind PpmModel::BeginSymbol() const {
  // IsContext requires an offset above the text area and inside the heap; kInvalid makes
  // NextPpmByte return -1.
  if (!IsContext(curContext_)) return Kind::kInvalid;
  if (SymbolCount(curContext_) == 1) return Kind::kBinary;
  return IsContext(States(curContext_)) ? Kind::kStates : Kind::kInvalid;
}

// ---- one-symbol contexts ----

uint16_t& PpmModel::BinaryCell() {
  const uint32_t s = curContext_ + 2;
  // hitState_ still holds the state left from the previous symbol here.
  lastHighFlag_ = highSymbolFlag_[Sym(hitState_)];
  const uint32_t suffixCount = SymbolCount(Suffix(curContext_));
  // The column sums lastHit_ (0 or 1), the suffix-count offset (0..6), the previous symbol's flag
  // (0 or 8), twice this symbol's flag (0 or 16) and 32 while binRun_ is negative, staying within
  // 0..63.
  const uint32_t column = lastHit_ + binColumnOfCount_[(suffixCount - 1) & 255] + lastHighFlag_ +
                          2 * highSymbolFlag_[Sym(s)] + ((binRun_ >> 26) & 0x20);
  // Rows go by frequency 1..128, masked to 0..127.
  return binaryProbabilities_[(Freq(s) - 1) & 127][column];
}

void PpmModel::BinaryHit(uint16_t& cell, RangeInterval& iv) {
  const uint32_t s = curContext_ + 2;
  hitState_ = s;
  if (Freq(s) < kBinaryFreqLimit) SetFreq(s, Freq(s) + 1u);
  const uint32_t p = cell;
  // A hit codes [0, p) of kBinaryScale.
  iv = {0, p};
  cell = static_cast<uint16_t>(p + kProbabilityInterval -
                               ((p + kProbabilityRound) >> kProbabilityPeriodBits));
  lastHit_ = 1;
  CountRun(1);
}

void PpmModel::BinaryMiss(uint16_t& cell, RangeInterval& iv) {
  const uint32_t s = curContext_ + 2;
  const uint32_t p = cell;
  // A miss codes the rest, [p, kBinaryScale).
  iv = {p, kBinaryScale};
  cell = static_cast<uint16_t>(p - ((p + kProbabilityRound) >> kProbabilityPeriodBits));
  initEscape_ = kEscapeInitByMean[cell >> 10];
  // With one symbol excluded, EscapeToSuffix skips suffixes that also hold a single symbol.
  maskedCount_ = 1;
  seenMask_[Sym(s)] = escapeStamp_;
  lastHit_ = 0;
  // hitState_ 0 is what Escaped() reports, so NextPpmByte enters its escape loop.
  hitState_ = 0;
}

// ---- contexts with several symbols ----

int PpmModel::FindByCount(uint32_t count, RangeInterval& iv) const {
  const uint32_t n = SymbolCount(curContext_);
  uint32_t s = States(curContext_);
  uint32_t hi = 0;
  for (uint32_t k = 0; k < n; k++, s += kStateSize) {
    const uint32_t f = Freq(s);
    hi += f;
    // Counts fall on cumulative frequencies in array order: for frequencies 5 and 3 with total 10,
    // count 6 picks index 1 with [5, 8), and count 9 escapes with [8, 10).
    if (hi > count) {
      iv = {hi - f, hi};
      return static_cast<int>(k);
    }
  }
  iv = {hi, ContextTotal()};
  return -1;
}

int PpmModel::FindBySymbol(uint8_t symbol, RangeInterval& iv) const {
  const uint32_t n = SymbolCount(curContext_);
  uint32_t s = States(curContext_);
  uint32_t hi = 0;
  for (uint32_t k = 0; k < n; k++, s += kStateSize) {
    const uint32_t f = Freq(s);
    hi += f;
    if (Sym(s) == symbol) {
      iv = {hi - f, hi};
      return static_cast<int>(k);
    }
  }
  iv = {hi, ContextTotal()};
  return -1;
}

void PpmModel::ContextHit(int index) {
  const uint32_t c = curContext_;
  const uint32_t states = States(c);
  const uint32_t s = states + static_cast<uint32_t>(index) * kStateSize;
  const uint32_t freq = Freq(s) + 4u;
  if (index == 0) {
    // Before the +4, the first state counts as a confident hit only when it holds more than half
    // the sum.
    lastHit_ = 2 * Freq(s) > FreqSum(c) ? 1 : 0;
    CountRun(lastHit_);
    SetFreq(s, freq);
    Store16(c + 2, FreqSum(c) + 4);
    hitState_ = s;
    if (freq > kMaxFreq) HalveFrequencies(c);
    return;
  }
  lastHit_ = 0;
  hitState_ = s;
  SetFreq(s, freq);
  Store16(c + 2, FreqSum(c) + 4);
  // Moving a grown state one place up keeps the array in roughly descending order for FindByCount
  // and HalveFrequencies.
  if (freq > Freq(s - kStateSize)) {
    SwapStates(s, s - kStateSize);
    hitState_ = s - kStateSize;
    if (freq > kMaxFreq) HalveFrequencies(c);
  }
}

void PpmModel::ContextEscape() {
  const uint32_t c = curContext_;
  const uint32_t n = SymbolCount(c);
  lastHit_ = 0;
  lastHighFlag_ = highSymbolFlag_[Sym(hitState_)];
  maskedCount_ = static_cast<int32_t>(n);
  uint32_t s = States(c);
  // All of this context's symbols are excluded from the suffix's coding by stamping them.
  for (uint32_t k = 0; k < n; k++, s += kStateSize) seenMask_[Sym(s)] = escapeStamp_;
  hitState_ = 0;
}

// ---- after an escape ----

bool PpmModel::EscapeToSuffix() {
  do {
    orderDrop_++;
    curContext_ = Suffix(curContext_);
    if (!IsContext(curContext_)) return false;
  } while (static_cast<int32_t>(SymbolCount(curContext_)) == maskedCount_);
  return SymbolCount(curContext_) != 1 && IsContext(States(curContext_));
}

uint32_t PpmModel::PrepareEscape() {
  const uint32_t c = curContext_;
  const int32_t n = static_cast<int32_t>(SymbolCount(c));
  const int32_t diff = n - maskedCount_;
  // A context with no symbols left to offer: only damaged data leads here.
  if (diff < 1) return 0;
  if (n != 256) {
    const int32_t suffixCount = static_cast<int32_t>(SymbolCount(Suffix(c)));
    // The column adds 1, 2 and 4 for three tests of this context and the previous symbol's flag 0
    // or 8, giving 0..15.
    const int column = (suffixCount - n > diff ? 1 : 0) +
                       (FreqSum(c) < 11u * static_cast<uint32_t>(n) ? 2 : 0) +
                       (maskedCount_ > diff ? 4 : 0) + lastHighFlag_;
    estimator_ = &escapeEstimators_[seeRowOfCount_[diff - 1]][column];
    uint32_t w = estimator_->sum >> estimator_->shift;
    // The weight is taken out of the sum now; EscapedMiss adds the whole escape total back, while
    // a hit leaves the sum lower.
    estimator_->sum = static_cast<uint16_t>(estimator_->sum - w);
    escapeWeight_ = w + (w == 0 ? 1 : 0);
  } else {
    estimator_ = &fallbackEstimator_;
    // With all 256 symbols there is nothing to escape to, so only a minimal fixed weight is used.
    escapeWeight_ = 1;
  }
  uint32_t s = States(c);
  uint32_t hi = 0;
  collectedCount_ = 0;
  // Stops once diff unexcluded states are found, since no more can remain.
  for (int32_t k = 0; k < n && collectedCount_ < diff; k++, s += kStateSize) {
    if (seenMask_[Sym(s)] != escapeStamp_) {
      collected_[collectedCount_++] = s;
      hi += Freq(s);
    }
  }
  escapeTotal_ = escapeWeight_ + hi;
  return escapeTotal_;
}

int PpmModel::FindEscapedByCount(uint32_t count, RangeInterval& iv) const {
  uint32_t hi = 0;
  for (int i = 0; i < collectedCount_; i++) {
    const uint32_t f = Freq(collected_[i]);
    hi += f;
    if (hi > count) {
      iv = {hi - f, hi};
      return i;
    }
  }
  // Past all collected symbols the count means another escape, coded as [hi, escapeTotal_).
  iv = {hi, escapeTotal_};
  return -1;
}

int PpmModel::FindEscapedBySymbol(uint8_t symbol, RangeInterval& iv) const {
  uint32_t hi = 0;
  for (int i = 0; i < collectedCount_; i++) {
    const uint32_t f = Freq(collected_[i]);
    hi += f;
    if (Sym(collected_[i]) == symbol) {
      iv = {hi - f, hi};
      return i;
    }
  }
  iv = {hi, escapeTotal_};
  return -1;
}

void PpmModel::EscapedHit(int index) {
  Estimator& e = *estimator_;
  // Each hit counts down; at zero the sum doubles while the shift grows, keeping sum >> shift
  // unchanged, and the count restarts at 3 << old shift, so shift 3 with count 4 becomes shift 4
  // with count 24.
  if (e.shift < 7 && --e.count == 0) {
    e.sum = static_cast<uint16_t>(e.sum + e.sum);
    e.count = static_cast<uint8_t>(3 << e.shift);
    e.shift++;
  }
  const uint32_t c = curContext_;
  const uint32_t t = collected_[index];
  hitState_ = t;
  const uint32_t freq = Freq(t) + 4u;
  SetFreq(t, freq);
  Store16(c + 2, FreqSum(c) + 4);
  if (freq > kMaxFreq) HalveFrequencies(c);
  // A new stamp lifts every exclusion at once for the next byte.
  escapeStamp_++;
  binRun_ = binRunStart_;
}

void PpmModel::EscapedMiss() {
  for (int i = 0; i < collectedCount_; i++) seenMask_[Sym(collected_[i])] = escapeStamp_;
  // Feeding the total back makes the estimator predict more escapes for this row and column.
  estimator_->sum = static_cast<uint16_t>(estimator_->sum + escapeTotal_);
  maskedCount_ = static_cast<int32_t>(SymbolCount(curContext_));
}

uint8_t PpmModel::FinishSymbol() {
  const uint8_t c = Sym(hitState_);
  const uint32_t successor = Successor(hitState_);
  // A successor above textPos is a built context, so at the top order the model moves to it
  // without learning.
  if (orderDrop_ == 0 && successor > heap.textPos) {
    curContext_ = topContext_ = successor;
  } else {
    LearnSymbol();
    // Stamp 0 is left by a restart in LearnSymbol.
    if (escapeStamp_ == 0) ClearMask();
  }
  return c;
}

// ---- update ----

void PpmModel::HalveFrequencies(uint32_t c) {
  const uint32_t n = SymbolCount(c);
  const uint32_t states = States(c);
  // The state found goes first.
  for (uint32_t p = hitState_; p != states; p -= kStateSize) SwapStates(p, p - kStateSize);
  SetFreq(states, Freq(states) + 4u);
  uint32_t freqSum = static_cast<uint16_t>(FreqSum(c) + 4);
  // esc starts as the sum minus the first frequency and, after subtracting each other state, keeps
  // the escape share.
  int32_t esc = static_cast<int32_t>(freqSum) - Freq(states);
  // At the top order halving rounds down and can drop a frequency 1 to 0; below, it rounds up so
  // no state reaches 0.
  const uint32_t adder = orderDrop_ != 0 ? 1 : 0;
  SetFreq(states, (Freq(states) + adder) >> 1);
  freqSum = Freq(states);
  for (uint32_t k = 1; k < n; k++) {
    uint32_t p = states + k * kStateSize;
    esc -= Freq(p);
    const uint32_t f = (Freq(p) + adder) >> 1;
    SetFreq(p, f);
    freqSum += f;
    // A halved state that now outweighs its predecessors is moved up, keeping the array in
    // descending order.
    if (f > Freq(p - kStateSize)) {
      uint8_t moved[kStateSize];
      std::memcpy(moved, heap.At(p), kStateSize);
      do {
        std::memcpy(heap.At(p), heap.At(p - kStateSize), kStateSize);
        p -= kStateSize;
      } while (p != states && f > Freq(p - kStateSize));
      std::memcpy(heap.At(p), moved, kStateSize);
    }
  }
  uint32_t count = n;
  // Zero frequencies, sorted last, are removed from the end.
  if (Freq(states + (n - 1) * kStateSize) == 0) {
    uint32_t zeros = 0;
    while (Freq(states + (n - 1 - zeros) * kStateSize) == 0) zeros++;
    esc += static_cast<int32_t>(zeros);
    count = n - zeros;
    Store16(c, count);
    if (count == 1) {
      uint8_t single[kStateSize];
      std::memcpy(single, heap.At(states), kStateSize);
      do {
        // Halving rounds up here: frequency 9 becomes 5, repeated while esc stays above 1.
        single[1] = static_cast<uint8_t>(single[1] - (single[1] >> 1));
        esc >>= 1;
      } while (esc > 1);
      // The state moves inline at c + 2 and the array's (n + 1) / 2 units go back to the heap.
      heap.ReleaseBlock(states, (n + 1) / 2);
      std::memcpy(heap.At(c + 2), single, kStateSize);
      hitState_ = c + 2;
      return;
    }
  }
  // Half the escape share rounded up stays in the sum: esc 5 leaves 3.
  esc -= esc >> 1;
  freqSum += static_cast<uint32_t>(esc);
  Store16(c + 2, freqSum);
  uint32_t moved = states;
  // Five states fill three units and four fill two, so the block shrinks only when that count
  // changes.
  if ((n + 1) / 2 != (count + 1) / 2) {
    moved = heap.ShrinkBlock(states, (n + 1) / 2, (count + 1) / 2);
    Store32(c + 4, moved);
  }
  hitState_ = moved;
}

uint32_t PpmModel::BuildSuccessors(bool includeFirst, uint32_t p1) {
  uint32_t pc = curContext_;
  // up is the text position the found state points to; states in the suffix chain still pointing
  // there have no context yet.
  const uint32_t up = Successor(hitState_);
  const uint8_t symbol = Sym(hitState_);
  uint32_t chain[kMaxChain];
  int chainLength = 0;
  bool walk = true;
  if (includeFirst) {
    chain[chainLength++] = hitState_;
    // The root has no suffix to walk.
    if (Suffix(pc) == 0) walk = false;
  }
  if (walk) {
    uint32_t p = 0;
    if (p1 != 0) {
      p = p1;
      pc = Suffix(pc);
    } else {
      pc = Suffix(pc);
      p = StateOf(pc, symbol);
      if (p == 0) return 0;
    }
    for (;;) {
      // The first state with another successor ends the walk, and its successor becomes the
      // context the new ones attach under.
      if (Successor(p) != up) {
        pc = Successor(p);
        break;
      }
      // A chain longer than the orders allow returns 0, which LearnSymbol takes as a restart.
      if (chainLength == kMaxChain) return 0;
      chain[chainLength++] = p;
      if (Suffix(pc) == 0) break;
      pc = Suffix(pc);
      p = StateOf(pc, symbol);
      if (p == 0) return 0;
    }
  }
  if (chainLength == 0) return pc;

  uint8_t u[kStateSize];
  // The new state predicts the byte stored at up and points one byte further into the text.
  u[0] = heap.At(up)[0];
  const uint32_t upNext = up + 1;
  std::memcpy(u + 2, &upNext, 4);
  if (SymbolCount(pc) != 1) {
    if (pc <= heap.textPos) return 0;
    const uint32_t q = StateOf(pc, u[0]);
    if (q == 0) return 0;
    const uint32_t cf = Freq(q) - 1u;
    const uint32_t s0 = FreqSum(pc) - SymbolCount(pc) - cf;
    uint32_t add;
    // With cf = 4 and s0 = 10, 2cf <= s0 and 5cf > s0 give frequency 2; with cf = 10 and s0 = 4 it
    // is 1 + 31 / 8 = 4.
    if (2 * cf <= s0) {
      add = 5 * cf > s0 ? 1 : 0;
    } else {
      add = s0 != 0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : cf;
    }
    u[1] = static_cast<uint8_t>(1 + add);
  } else {
    u[1] = Freq(pc + 2);
  }
  // Contexts are built shortest first, so each one's suffix is the one built before it.
  for (int i = chainLength - 1; i >= 0; i--) {
    const uint32_t c1 = heap.TakeContextUnit();
    if (c1 == 0) return 0;
    Store16(c1, 1);
    std::memcpy(heap.At(c1 + 2), u, kStateSize);
    Store32(c1 + 8, pc);
    // Each chain state now points to its new context instead of into the text.
    SetSuccessor(chain[i], c1);
    pc = c1;
  }
  return pc;
}

void PpmModel::LearnSymbol() {
  const uint32_t f = hitState_;
  const uint8_t fsSymbol = Sym(f);
  const uint32_t fsFreq = Freq(f);
  uint32_t fsSuccessor = Successor(f);
  uint32_t p = 0;
  const uint32_t suffix = Suffix(curContext_);
  // A found symbol still rare in this context is also counted in the suffix, and p keeps its state
  // for BuildSuccessors.
  if (fsFreq < kMaxFreq / 4 && suffix != 0) {
    if (SymbolCount(suffix) != 1) {
      p = StateOf(suffix, fsSymbol);
      if (p != 0) {
        const uint32_t first = States(suffix);
        if (p != first && Freq(p) >= Freq(p - kStateSize)) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
        if (Freq(p) < kMaxFreq - 9) {
          SetFreq(p, Freq(p) + 2u);
          Store16(suffix + 2, FreqSum(suffix) + 2);
        }
      }
    } else {
      p = suffix + 2;
      if (Freq(p) < 32) SetFreq(p, Freq(p) + 1u);
    }
  }

  if (orderDrop_ == 0) {
    // At the top order only successor contexts need building.
    const uint32_t next = BuildSuccessors(false, p);
    SetSuccessor(f, next);
    curContext_ = topContext_ = next;
    if (next == 0) goto restart;
    return;
  }

  {
    // The symbol is appended to the text area, and s, the next position, becomes the successor of
    // the new states.
    heap.At(heap.textPos)[0] = fsSymbol;
    uint32_t s = ++heap.textPos;
    // Text reaching the units means the heap is full.
    if (heap.textPos >= heap.unitsBegin) goto restart;

    if (fsSuccessor != 0) {
      if (fsSuccessor <= heap.textPos) {
        fsSuccessor = BuildSuccessors(true, p);
        if (fsSuccessor == 0) goto restart;
      }
      if (--orderDrop_ == 0) {
        s = fsSuccessor;
        // Stepping back keeps the text position the new states point to in step with the context
        // reached.
        if (topContext_ != curContext_) heap.textPos--;
      }
    } else {
      SetSuccessor(f, s);
      // With no successor, the model stays at the current context after learning.
      fsSuccessor = curContext_;
    }

    const uint32_t ns = SymbolCount(curContext_);
    const uint32_t s0 = FreqSum(curContext_) - ns - (fsFreq - 1);
    for (uint32_t pc = topContext_; pc != curContext_; pc = Suffix(pc)) {
      const uint32_t k = SymbolCount(pc);
      if (k != 1) {
        // An even count fills its last unit, so the array grows by one unit before the new state.
        if ((k & 1) == 0) {
          const uint32_t grown = heap.GrowBlock(States(pc), k / 2);
          if (grown == 0) goto restart;
          Store32(pc + 4, grown);
        }
        const uint32_t sum = FreqSum(pc);
        Store16(pc + 2, sum + (2 * k < ns ? 1 : 0) + 2 * (4 * k <= ns && sum <= 8 * k ? 1 : 0));
      } else {
        const uint32_t q = heap.TakeUnits(1);
        if (q == 0) goto restart;
        std::memcpy(heap.At(q), heap.At(pc + 2), kStateSize);
        Store32(pc + 4, q);
        uint32_t freq = Freq(q);
        // The inline state moves to its own unit with its frequency doubled below 30, else set to
        // 120.
        freq = freq < kMaxFreq / 4 - 1 ? freq * 2 : kMaxFreq - 4;
        SetFreq(q, freq);
        Store16(pc + 2, freq + static_cast<uint32_t>(initEscape_) + (ns > 3 ? 1 : 0));
      }
      const uint32_t sum = FreqSum(pc);
      uint32_t cf = 2 * fsFreq * (sum + 6);
      const uint32_t sf = s0 + sum;
      if (cf < 6 * sf) {
        // With sum 10, s0 10 and fsFreq 2, cf = 64 and sf = 20, so cf falls below 6 * sf and the
        // new state gets 1 + 1 + 0 = 2.
        cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
        Store16(pc + 2, sum + 3);
      } else {
        cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
        Store16(pc + 2, sum + cf);
      }
      const uint32_t ns1 = States(pc) + k * kStateSize;
      uint8_t* added = heap.At(ns1);
      added[0] = fsSymbol;
      added[1] = static_cast<uint8_t>(cf);
      std::memcpy(added + 2, &s, 4);
      Store16(pc, k + 1);
    }
    topContext_ = curContext_ = fsSuccessor;
    return;
  }

restart:
  // A restart counts, rebuilds the root, and leaves stamp 0 so FinishSymbol clears the mask.
  restarts_++;
  ResetModel();
  escapeStamp_ = 0;
}

// ---- the decoder ----

bool PpmModel::StartPpm(LzDecoder& decoder) {
  DecoderInput input{decoder};
  const uint8_t flags = input.Next();
  uint8_t sizeByte = 0;
  if (flags & kPpmNewModelFlag) {
    sizeByte = input.Next();
  } else if (!heap.HasMemory()) {
    return false;
  }
  if (flags & kPpmEscapeFlag) decoder.ppmEscape = input.Next();
  // The range decoder starts from the bytes after the header.
  decoder_.Start(input);
  if (flags & kPpmNewModelFlag) {
    const int order = PpmOrderOfBits(flags);
    if (order == 1) {
      // Order 1 asks to release the model; returning false fails the table read.
      heap.ReleaseHeap();
      curContext_ = 0;
      return false;
    }
    // FailMemory handles a heap that cannot be allocated.
    if (!heap.AllocateHeap(sizeByte)) FailMemory();
    InitModel(order);
  }
  return curContext_ != 0;
}

int32_t PpmModel::NextPpmByte(LzDecoder& decoder) {
  DecoderInput input{decoder};
  RangeInterval iv;
  switch (BeginSymbol()) {
    case Kind::kInvalid:
      return -1;
    case Kind::kBinary: {
      uint16_t& cell = BinaryCell();
      if (decoder_.BinaryBelow(cell)) {
        BinaryHit(cell, iv);
      } else {
        BinaryMiss(cell, iv);
      }
      break;
    }
    case Kind::kStates: {
      const uint32_t total = ContextTotal();
      const uint32_t count = decoder_.Count(total);
      // A count outside the total means inconsistent data.
      if (count >= total) return -1;
      const int index = FindByCount(count, iv);
      if (index >= 0) {
        ContextHit(index);
      } else {
        ContextEscape();
      }
      break;
    }
  }
  decoder_.Consume(iv);
  while (Escaped()) {
    // The decoder is normalised before each escape step reads a new count.
    decoder_.Normalise(input);
    if (!EscapeToSuffix()) return -1;
    const uint32_t total = PrepareEscape();
    if (total == 0) return -1;
    const uint32_t count = decoder_.Count(total);
    if (count >= total) return -1;
    const int index = FindEscapedByCount(count, iv);
    if (index >= 0) {
      EscapedHit(index);
    } else {
      EscapedMiss();
    }
    decoder_.Consume(iv);
  }
  // The escape loop ends only with a symbol found, so hitState_ names it here.
  const uint8_t c = FinishSymbol();
  decoder_.Normalise(input);
  return c;
}

}  // namespace zub
