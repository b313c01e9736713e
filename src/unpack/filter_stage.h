// FilterStage: filter definitions carried in the compressed stream and the
// pending filters that transform finished output ranges before they are
// written.
//
// Filters are not carried out yet: a definition is refused, which ends the
// decoding of the entry (its CRC check then fails), and flushing hands the
// window on unchanged. The definitions, pending filters and the filter
// machine come with the filter work; the decoder already calls every hook.
#pragma once

#include <cstdint>

namespace zub {

class LzDecoder;

class FilterStage {
 public:
  FilterStage() = default;
  ~FilterStage();
  FilterStage(const FilterStage&) = delete;
  FilterStage& operator=(const FilterStage&) = delete;

  // Drops all definitions and pending filters.
  void ClearFilters();
  // A definition read by the decoder: flags is its first byte, code holds
  // the first min(size, kCodeCapacity) bytes of its body. False stops decoding.
  bool AddFilter(LzDecoder& decoder, uint32_t flags, const uint8_t* code, uint32_t size);
  // Hands on everything between the decoder's writtenPos and windowPos and
  // advances writtenPos.
  void FlushWindow(LzDecoder& decoder);

  // Room for the body of one definition, allocated on first use; bytes past
  // kCodeCapacity are consumed from the stream but not kept.
  static constexpr uint32_t kCodeCapacity = 0x8000;
  uint8_t* CodeBuffer();

 private:
  uint8_t* codeBuffer_ = nullptr;
};

}  // namespace zub
