// The carry-less range coder of PPMd blocks: the facts the decoder here and
// the packer's encoder share, and the decoder.
//
// low and range describe the current interval in 32 bits. After each coded
// interval the coder shifts out top bytes while low and low + range agree
// in their top byte; when they do not but range has become small (below
// 2^15), range is cut down to what is left below the next 2^16 boundary
// of low, so that the top byte becomes settled without a carry.
#pragma once

#include <cstdint>

namespace zub {

inline constexpr uint32_t kRangeTop = 1u << 24;
inline constexpr uint32_t kRangeBottom = 1u << 15;
// Totals of binary contexts are this power of two.
inline constexpr int kBinaryScaleBits = 14;
inline constexpr uint32_t kBinaryScale = 1u << kBinaryScaleBits;

// One coded interval [low, high) of a total.
struct RangeInterval {
  uint32_t low = 0;
  uint32_t high = 0;
};

// True while the top byte of the interval is not settled but range is still
// large enough; false when a byte is to be shifted (range may have been cut).
inline bool RangeSettled(uint32_t low, uint32_t& range) {
  if ((low ^ (low + range)) >= kRangeTop) {
    if (range >= kRangeBottom) return true;
    range = (0u - low) & (kRangeBottom - 1);
  }
  return false;
}

class RangeDecoder {
 public:
  // ByteSource has uint8_t Next().
  template <typename ByteSource>
  void Start(ByteSource& source) {
    low_ = code_ = 0;
    range_ = 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) code_ = code_ << 8 | source.Next();
  }
  // A count at or beyond total means the data is damaged (also when the
  // total is larger than the range, which only damaged data brings about).
  uint32_t Count(uint32_t total) {
    range_ /= total;
    if (range_ == 0) return total;
    return (code_ - low_) / range_;
  }
  // Whether the count of a binary total lies below bound (the same answer
  // as dividing by the scaled range, without the division).
  bool BinaryBelow(uint32_t bound) {
    range_ >>= kBinaryScaleBits;
    return code_ - low_ < bound * range_;
  }
  void Consume(const RangeInterval& iv) {
    low_ += range_ * iv.low;
    range_ *= iv.high - iv.low;
  }
  template <typename ByteSource>
  void Normalise(ByteSource& source) {
    while (!RangeSettled(low_, range_)) {
      code_ = code_ << 8 | source.Next();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

 private:
  uint32_t low_ = 0;
  uint32_t code_ = 0;
  uint32_t range_ = 0;
};

}  // namespace zub
