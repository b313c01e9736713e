#include "pack/entry_compressor.h"

namespace zub {

EntryCompressor::EntryCompressor(int level, const MethodOptions& options)
    : level_(level), options_(options), ppmSettings_(PpmSettingsForLevel(level)), lz_(level) {
  if (options_.ppmdOrder != 0) ppmSettings_.order = options_.ppmdOrder;
  if (options_.ppmdMemoryMiB != 0) ppmSettings_.memoryMiB = options_.ppmdMemoryMiB;
  ppmd_ = options_.method == PackMethod::kPpmd;
  if (options_.method != PackMethod::kLz) ppm_ = std::make_unique<PpmCompressor>(ppmSettings_);
}

void EntryCompressor::Choose(const uint8_t* sample, size_t size, bool solidContinuation) {
  if (options_.method != PackMethod::kAuto || level_ < kAutoPpmdLevel) return;
  if (solidContinuation && chosen_) return;
  chosen_ = true;
  // Both methods on the sample, each from a fresh start.
  const uint64_t lzSize = LzCompress(sample, size, level_).size();
  if (!ppmTrial_) ppmTrial_ = std::make_unique<PpmCompressor>(ppmSettings_);
  ppmTrial_->BeginEntry(false);
  ppmTrial_->Feed(sample, size);
  ppmTrial_->EndEntry();
  const uint64_t ppmSize = ppmTrial_->EntryPackedSize();
  ppmTrial_->Output().clear();
  ppmd_ = ppmTrial_->ok() && ppmSize < lzSize;
}

void EntryCompressor::BeginEntry(bool solid) {
  if (ppmd_) {
    ppm_->BeginEntry(solid);
  } else {
    lz_.BeginEntry(solid);
  }
}

void EntryCompressor::Feed(const uint8_t* data, size_t size) {
  if (ppmd_) {
    ppm_->Feed(data, size);
  } else {
    lz_.Feed(data, size);
  }
}

void EntryCompressor::EndEntry() {
  if (ppmd_) {
    ppm_->EndEntry();
  } else {
    lz_.EndEntry();
  }
}

void EntryCompressor::DropEntry() {
  if (ppmd_) {
    ppm_->DropEntry();
  } else {
    lz_.DropEntry();
  }
}

}  // namespace zub
