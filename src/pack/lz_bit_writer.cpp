/*
 * Packs bit fields into a byte vector, highest bit first: PutBits opens a zeroed byte when the
 * last is full, so AlignToByte only marks it full.
 */
#include "pack/lz_bit_writer.h"

#include <stdexcept>

namespace zub {

void LzBitWriter::PutBits(uint32_t value, int count) {
  if (count < 0 || count > 32) throw std::invalid_argument("bit field wider than 32 bits");
  for (int i = count - 1; i >= 0; i--) {
    if (bitsFree_ == 0) {
      bytes_.push_back(0);
      bitsFree_ = 8;
    }
    bitsFree_--;
    // bitsFree_ counts down, so a byte's first bit lands in bit 7.
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << bitsFree_);
  }
}

void LzBitWriter::AlignToByte() {
  bitsFree_ = 0;
}

std::vector<uint8_t> LzBitWriter::TakeBytes() {
  std::vector<uint8_t> out;
  out.swap(bytes_);
  bitsFree_ = 0;
  return out;
}

}  // namespace zub
