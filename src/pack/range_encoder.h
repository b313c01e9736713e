// The packer's range encoder: the counterpart of RangeDecoder, shifting out
// the settled top bytes of low. Its four closing bytes are the four the
// decoder reads ahead when it starts.
#pragma once

#include <cstdint>
#include <vector>

#include "unpack/range_coder.h"

namespace zub {

class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void Start() {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
  }
  // False when the total is larger than the range allows (the decoder would
  // take the data for damaged).
  bool Encode(const RangeInterval& iv, uint32_t total) {
    range_ /= total;
    if (range_ == 0) return false;
    low_ += range_ * iv.low;
    range_ *= iv.high - iv.low;
    return true;
  }
  void EncodeBinary(const RangeInterval& iv) {
    range_ >>= kBinaryScaleBits;
    low_ += range_ * iv.low;
    range_ *= iv.high - iv.low;
  }
  void Normalise() {
    while (!RangeSettled(low_, range_)) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  void Finish() {
    for (int i = 0; i < 4; i++) {
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

}  // namespace zub
