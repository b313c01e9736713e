#include "unpack/filter_stage.h"

#include "common/heap.h"
#include "common/messages.h"
#include "unpack/lz_decoder.h"

namespace zub {

FilterStage::~FilterStage() {
  MemFree(codeBuffer_);
}

void FilterStage::ClearFilters() {}

bool FilterStage::AddFilter(LzDecoder&, uint32_t, const uint8_t*, uint32_t) {
  return false;  // no filter can be carried out yet
}

void FilterStage::FlushWindow(LzDecoder& decoder) {
  decoder.EmitRange(decoder.writtenPos, decoder.windowPos);
  decoder.writtenPos = decoder.windowPos;
}

uint8_t* FilterStage::CodeBuffer() {
  if (codeBuffer_ == nullptr) {
    codeBuffer_ = static_cast<uint8_t*>(MemAlloc(kCodeCapacity));
    if (codeBuffer_ == nullptr) FailMemory();
  }
  return codeBuffer_;
}

}  // namespace zub
