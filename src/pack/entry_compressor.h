// The packer's choice of method: LZ or PPMd, by the options and, for
// `auto`, by trials of both on samples of the data.
//
// With `auto`, an entry's first stretch is coded with the method a trial on
// the start of the entry picked (Choose); after every kSwitchStretch bytes
// the next stretch's start is tried again, and the stream switches method
// where the other one codes that sample clearly smaller. An entry that
// starts as an executable image is coded with LZ (and its filter for
// calls) without trials: on programs PPMd won a few stretches for some
// 0.3 percent fewer bytes at four times the packing time. A solid stream
// switches the same way from entry to entry. Both coders follow the whole
// stream: the LZ coder takes the bytes PPMd codes into its window (the
// decoder's window holds them, and later matches may reach them), the PPMd
// model goes on across LZ parts as the decoder's does. Switching ends an LZ
// block with the mark that a table header follows, or a PPMd block with the
// escape to new tables; the header of the other method follows.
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
// Stretches of an entry after which `auto` tries the methods again, and
// the sample tried at each one's start.
inline constexpr size_t kSwitchStretch = 1 << 20;
inline constexpr size_t kSwitchSample = 128 * 1024;
// A sample shorter than this keeps the method of the data before it.
inline constexpr size_t kSwitchMinSample = 16 * 1024;

// What a trial of both methods on a sample measured.
struct MethodTrial {
  uint64_t lzSize = 0;
  uint64_t ppmSize = 0;
  bool ppmOk = false;    // PPMd coded the sample (its model fitted)
  bool program = false;  // the sample starts an executable image: LZ, untried
};

class EntryCompressor {
 public:
  EntryCompressor(int level, const MethodOptions& options);

  // Picks the method for the next entry's start; sample is the start of
  // its data.
  void Choose(const uint8_t* sample, size_t size, bool solidContinuation);
  // The same with the trial already made on the sample (of size bytes),
  // by Measure of any compressor of the same level and options.
  void Choose(const MethodTrial& trial, size_t size, bool solidContinuation);
  // Whether Choose makes trials at all (the method and level allow them).
  bool TriesMethods() const { return Switching(); }
  // Both methods on the sample, each from a fresh start: the result
  // depends on the sample alone, and the stream being coded is untouched
  // (so another thread's compressor may measure the next entry's start).
  MethodTrial Measure(const uint8_t* sample, size_t size);
  // The method of the data coded last.
  bool UsesPpmd() const { return ppmd_; }
  // Filters for executable code and fixed-width records in LZ parts.
  void SetFilters(bool on) { lz_.SetFilters(on); }
  // The LZ coder's match finder on a thread of its own (see LzCompressor).
  void SetFinderThread(bool on) { lz_.SetFinderThread(on); }

  // Codes a whole non-solid entry as Choose, BeginEntry, Feed and EndEntry
  // do for a sample that is all of it, in the same bytes, but keeps the
  // trial's coding instead of coding the data again. False (nothing done)
  // where no trial is made or the entry is long enough to be tried again.
  bool CodeWhole(const uint8_t* data, size_t size);

  void BeginEntry(bool solid);
  void Feed(const uint8_t* data, size_t size);
  void EndEntry();
  void DropEntry();
  // Packed bytes ready, in stream order (the caller may clear the vector).
  std::vector<uint8_t>& Output() { return out_; }
  uint64_t EntryPackedSize() const { return entryPacked_; }
  // False when the entry could not be coded (then stored).
  bool ok() const { return !ppmUsed_ || ppm_->ok(); }
  // Method switches inside entries and between solid entries so far.
  uint64_t switches() const { return switches_; }

 private:
  bool Switching() const;
  // Whether Choose makes a trial for a sample of size bytes after the
  // entries coded so far.
  bool WouldTry(size_t size, bool solidContinuation) const;
  // The method the trial on sample favours, given the current one.
  bool PpmdWins(const uint8_t* sample, size_t size);
  bool Favours(const MethodTrial& trial) const;
  // Measure, leaving each trial's coding in its Output().
  MethodTrial Try(const uint8_t* sample, size_t size);
  // Codes data with the current method.
  void Code(const uint8_t* data, size_t size);
  // Hands the stream to the method ppmd says, if it does not hold it.
  void Take(bool ppmd);
  void Collect();

  int level_;
  MethodOptions options_;
  PpmSettings ppmSettings_;
  LzCompressor lz_;
  std::unique_ptr<PpmCompressor> ppm_;
  std::unique_ptr<LzCompressor> lzTrial_;
  std::unique_ptr<PpmCompressor> ppmTrial_;
  bool ppmd_ = false;     // the method of the current part
  bool chosen_ = false;   // a trial has picked a method
  bool ppmUsed_ = false;  // the current entry has PPMd parts
  bool program_ = false;  // the current entry is a program: LZ throughout
  std::vector<uint8_t> out_;
  std::vector<uint8_t> sample_;  // the start of a stretch, until tried
  uint64_t entryPacked_ = 0;
  uint64_t entryFed_ = 0;  // entry bytes coded (not counting sample_)
  uint64_t switches_ = 0;
};

}  // namespace zub
