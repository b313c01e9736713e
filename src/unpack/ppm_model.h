// PpmModel: the context model of PPMd-coded blocks (variant H) and its
// decoder.
//
// The model predicts each byte from the longest context seen before (up to
// maxOrder bytes) and escapes to shorter contexts for bytes a context has
// not seen, excluding the symbols already refused. One-symbol contexts
// code a yes/no with adaptive probabilities chosen by the symbol's count,
// the order and the run of recent hits; escapes from contexts that have not
// seen every symbol are estimated from their own statistics. Contexts and
// symbol arrays live in the UnitHeap; when it runs full the model starts
// again from the order-0 context, exactly where the compressor does.
//
// The coding of one symbol is split into steps that the decoder here and
// the packer's encoder both call, so the two cannot drift apart: each
// step that picks a symbol (or an escape) comes in two forms, by count for
// the decoder and by symbol for the encoder, and yields the interval to
// code; all updates of the model are shared.
//
//   binary context   BinaryCell, then BinaryHit or BinaryMiss;
//   other contexts   ContextStates ... FindByCount / FindBySymbol, then
//                    ContextHit or ContextEscape;
//   after an escape  EscapeToSuffix, PrepareEscape, FindEscapedByCount /
//                    FindEscapedBySymbol, then EscapedHit or EscapedMiss,
//                    until a symbol is found;
//   then             FinishSymbol learns the symbol and moves the contexts.
//
// Block headers: a flags byte (bit 5 a new model with order bits 0..4 and a
// memory byte; bit 6 a new escape character), then four bytes that start
// the range decoder. Without bit 5 the model goes on from where it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "unpack/range_coder.h"
#include "unpack/unit_heap.h"

namespace zub {

class LzDecoder;

// Flags of the PPMd block header.
inline constexpr uint8_t kPpmBlockFlag = 0x80;
inline constexpr uint8_t kPpmNewModelFlag = 0x20;
inline constexpr uint8_t kPpmEscapeFlag = 0x40;
inline constexpr uint8_t kPpmOrderMask = 0x1F;
inline constexpr int kPpmMinOrder = 2;
inline constexpr int kPpmMaxOrder = 64;
inline constexpr int kPpmMaxMemoryMiB = 256;
// The order bits of a header for an order (2..64).
uint8_t PpmOrderBits(int order);
// The order a header's order bits ask for (1 releases the model).
int PpmOrderOfBits(uint8_t bits);

class PpmModel {
 public:
  PpmModel();

  // ---- the decoder, driven by the LZ decoder ----
  // Reads the PPMd block header at the decoder's current (byte-aligned)
  // input position and starts the range decoder; may change the decoder's
  // ppmEscape. False makes the table read fail.
  bool StartPpm(LzDecoder& decoder);
  // The next byte 0..255, or -1 when the data is inconsistent.
  int32_t NextPpmByte(LzDecoder& decoder);

  // ---- the shared model ----
  // Builds a new model of this order in the heap (allocated beforehand).
  void InitModel(int order);
  bool HasModel() const { return heap.HasMemory() && curContext_ != 0; }
  // Kinds of the current context (BeginSymbol).
  enum class Kind { kInvalid, kBinary, kStates };
  Kind BeginSymbol() const;
  // A one-symbol context: the probability cell of its symbol being next.
  uint16_t& BinaryCell();
  uint8_t BinarySymbol() const { return heap.At(curContext_)[2]; }
  void BinaryHit(uint16_t& cell, RangeInterval& iv);
  void BinaryMiss(uint16_t& cell, RangeInterval& iv);
  // A context with several symbols: the total to code against, the state
  // that holds count or symbol (-1: escape), the interval filled in.
  uint32_t ContextTotal() const { return Load16(curContext_ + 2); }
  int FindByCount(uint32_t count, RangeInterval& iv) const;
  int FindBySymbol(uint8_t symbol, RangeInterval& iv) const;
  void ContextHit(int index);
  void ContextEscape();
  // After an escape: false when there is no shorter context to go to.
  bool Escaped() const { return hitState_ == 0; }
  bool EscapeToSuffix();
  // Collects the symbols not yet excluded; returns the total.
  uint32_t PrepareEscape();
  int FindEscapedByCount(uint32_t count, RangeInterval& iv) const;
  int FindEscapedBySymbol(uint8_t symbol, RangeInterval& iv) const;
  void EscapedHit(int index);
  void EscapedMiss();
  // Learns the symbol found and moves on; returns it.
  uint8_t FinishSymbol();

  // Times the model has started again because its memory ran full.
  uint32_t restarts() const { return restarts_; }

  UnitHeap heap;

 private:
  struct Estimator {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
  };

  uint16_t Load16(uint32_t pos) const {
    uint16_t v;
    std::memcpy(&v, heap.At(pos), 2);
    return v;
  }
  void Store16(uint32_t pos, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(heap.At(pos), &w, 2);
  }
  uint32_t Load32(uint32_t pos) const {
    uint32_t v;
    std::memcpy(&v, heap.At(pos), 4);
    return v;
  }
  void Store32(uint32_t pos, uint32_t v) { std::memcpy(heap.At(pos), &v, 4); }

  // Context fields.
  uint32_t SymbolCount(uint32_t c) const { return Load16(c); }
  uint32_t FreqSum(uint32_t c) const { return Load16(c + 2); }
  uint32_t States(uint32_t c) const { return Load32(c + 4); }
  uint32_t Suffix(uint32_t c) const { return Load32(c + 8); }
  // State fields.
  uint8_t Sym(uint32_t s) const { return heap.At(s)[0]; }
  uint8_t Freq(uint32_t s) const { return heap.At(s)[1]; }
  void SetFreq(uint32_t s, uint32_t f) { heap.At(s)[1] = static_cast<uint8_t>(f); }
  uint32_t Successor(uint32_t s) const { return Load32(s + 2); }
  void SetSuccessor(uint32_t s, uint32_t v) { Store32(s + 2, v); }
  void SwapStates(uint32_t a, uint32_t b);
  // The state of symbol in context c (its single state when it has one).
  uint32_t StateOf(uint32_t c, uint8_t symbol) const;
  bool IsContext(uint32_t c) const { return c > heap.textPos && c <= heap.heapEnd; }

  void ResetModel();
  void ClearMask();
  void HalveFrequencies(uint32_t c);
  void LearnSymbol();
  uint32_t BuildSuccessors(bool includeFirst, uint32_t p1);

  Estimator escapeEstimators_[25][16];
  Estimator fallbackEstimator_{};
  Estimator* estimator_ = nullptr;  // the one of the escape being coded
  uint32_t curContext_ = 0;
  uint32_t topContext_ = 0;
  uint32_t hitState_ = 0;
  int32_t maskedCount_ = 0;
  int32_t initEscape_ = 0;
  int32_t orderDrop_ = 0;
  int32_t maxOrder_ = 0;
  int32_t binRun_ = 0;
  // The run of hits goes on for as long as the data stays predictable (a
  // long file of one byte): it wraps as a 32-bit count, as the cell choice
  // expects, instead of overflowing.
  void CountRun(uint32_t hits) {
    binRun_ = static_cast<int32_t>(static_cast<uint32_t>(binRun_) + hits);
  }
  int32_t binRunStart_ = 0;
  uint8_t seenMask_[256];
  uint8_t seeRowOfCount_[256];
  uint8_t binColumnOfCount_[256];
  uint8_t highSymbolFlag_[256];
  uint8_t escapeStamp_ = 0;
  uint8_t lastHit_ = 0;
  uint8_t lastHighFlag_ = 0;
  uint16_t binaryProbabilities_[128][64];
  // The escape being coded: its weight and the symbols still in play.
  uint32_t escapeWeight_ = 0;
  uint32_t escapeTotal_ = 0;
  int collectedCount_ = 0;
  uint32_t collected_[256];
  uint32_t restarts_ = 0;
  RangeDecoder decoder_;
};

}  // namespace zub
