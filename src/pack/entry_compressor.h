// The packer's choice of method per entry: LZ or PPMd, by the options and,
// for `auto`, by a trial of both on a sample of the entry (its start).
// In a solid stream the method chosen for its first compressed entry stays
// for the whole stream: each compressor keeps its own picture of the
// decoder's window, and the LZ one would lose it over PPMd-coded entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/lz_compressor.h"
#include "pack/pack_method.h"
#include "pack/ppm_compressor.h"

namespace zub {

// The level from which `auto` tries PPMd.
inline constexpr int kAutoPpmdLevel = 3;

class EntryCompressor {
 public:
  EntryCompressor(int level, const MethodOptions& options);

  // Picks the method for the next entry; sample is the start of its data.
  void Choose(const uint8_t* sample, size_t size, bool solidContinuation);
  bool UsesPpmd() const { return ppmd_; }
  // Filters for executable code and fixed-width records in LZ entries.
  void SetFilters(bool on) { lz_.SetFilters(on); }

  void BeginEntry(bool solid);
  void Feed(const uint8_t* data, size_t size);
  void EndEntry();
  void DropEntry();
  std::vector<uint8_t>& Output() { return ppmd_ ? ppm_->Output() : lz_.Output(); }
  uint64_t EntryPackedSize() const {
    return ppmd_ ? ppm_->EntryPackedSize() : lz_.EntryPackedSize();
  }
  // False when the entry could not be coded with the method (then stored).
  bool ok() const { return !ppmd_ || ppm_->ok(); }

 private:
  int level_;
  MethodOptions options_;
  PpmSettings ppmSettings_;
  LzCompressor lz_;
  std::unique_ptr<PpmCompressor> ppm_;
  std::unique_ptr<PpmCompressor> ppmTrial_;
  bool ppmd_ = false;
  bool chosen_ = false;
};

}  // namespace zub
