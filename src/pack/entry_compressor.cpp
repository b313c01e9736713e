#include "pack/entry_compressor.h"

#include <algorithm>

namespace zub {

namespace {
// Trials start both methods afresh on a sample, which flatters PPMd: it
// learns a short sample quickly, while LZ loses the long matches into
// earlier data that it finds in the real stream (on executable code the
// trial favours PPMd by some 5 to 8 percent where LZ codes the whole 13
// percent smaller; on text the trial's margin holds). And PPMd takes ten
// to forty times LZ's time to extract. So PPMd must code the sample this
// much smaller (in 1/1000) to be chosen: text and source win their trials
// by 17 to 28 percent, stretches of machine code by 9 to 17 (at 12 percent,
// half of a program went to PPMd for 0.2 percent fewer bytes and seven
// times the extraction time). A switch, which costs a block end and a
// header, must clear the margin by kSwitchHysteresis.
constexpr uint64_t kPpmdMargin = 150;
constexpr uint64_t kSwitchHysteresis = 20;
}  // namespace

EntryCompressor::EntryCompressor(int level, const MethodOptions& options)
    : level_(level), options_(options), ppmSettings_(PpmSettingsForLevel(level)), lz_(level) {
  if (options_.ppmdOrder != 0) ppmSettings_.order = options_.ppmdOrder;
  if (options_.ppmdMemoryMiB != 0) ppmSettings_.memoryMiB = options_.ppmdMemoryMiB;
  ppmd_ = options_.method == PackMethod::kPpmd;
  if (options_.method != PackMethod::kLz) ppm_ = std::make_unique<PpmCompressor>(ppmSettings_);
}

bool EntryCompressor::Switching() const {
  return options_.method == PackMethod::kAuto && level_ >= kAutoPpmdLevel;
}

bool EntryCompressor::PpmdWins(const uint8_t* sample, size_t size) {
  return !program_ && Favours(Measure(sample, size));
}

MethodTrial EntryCompressor::Measure(const uint8_t* sample, size_t size) {
  MethodTrial trial;
  trial.program = LooksExecutable(sample, size);
  if (trial.program) return trial;
  trial = Try(sample, size);
  lzTrial_->Output().clear();
  ppmTrial_->Output().clear();
  return trial;
}

MethodTrial EntryCompressor::Try(const uint8_t* sample, size_t size) {
  MethodTrial trial;
  trial.program = LooksExecutable(sample, size);
  if (!lzTrial_) {
    lzTrial_ = std::make_unique<LzCompressor>(level_);
    lzTrial_->SetFilters(lz_.filters());
  }
  lzTrial_->BeginEntry(false);
  lzTrial_->Feed(sample, size);
  lzTrial_->EndEntry();
  trial.lzSize = lzTrial_->EntryPackedSize();
  if (trial.program) return trial;
  if (!ppmTrial_) ppmTrial_ = std::make_unique<PpmCompressor>(ppmSettings_);
  ppmTrial_->BeginEntry(false);
  ppmTrial_->Feed(sample, size);
  ppmTrial_->EndEntry();
  trial.ppmSize = ppmTrial_->EntryPackedSize();
  trial.ppmOk = ppmTrial_->ok();
  return trial;
}

bool EntryCompressor::Favours(const MethodTrial& trial) const {
  if (trial.program || !trial.ppmOk) return false;
  uint64_t margin = kPpmdMargin;
  if (chosen_) margin = ppmd_ ? margin - kSwitchHysteresis : margin + kSwitchHysteresis;
  return trial.ppmSize * 1000 < trial.lzSize * (1000 - margin);
}

bool EntryCompressor::CodeWhole(const uint8_t* data, size_t size) {
  if (!Switching() || size == 0 || size >= kSwitchStretch) return false;
  BeginEntry(false);
  chosen_ = false;
  const MethodTrial trial = Try(data, size);
  ppmd_ = Favours(trial);
  program_ = trial.program;
  chosen_ = true;
  // A fresh entry that no later trial splits: the winner's trial coding is
  // the entry's, byte for byte.
  std::vector<uint8_t>& won = ppmd_ ? ppmTrial_->Output() : lzTrial_->Output();
  out_.swap(won);
  lzTrial_->Output().clear();
  if (ppmTrial_) ppmTrial_->Output().clear();
  entryPacked_ = out_.size();
  entryFed_ = size;
  ppmUsed_ = false;
  return true;
}

bool EntryCompressor::WouldTry(size_t size, bool solidContinuation) const {
  // A short start of a solid entry goes on with the method before it; any
  // other entry is chosen for on its own, whatever came before it (the
  // packer's threads rely on that).
  return Switching() && !(solidContinuation && chosen_ && size < kSwitchMinSample);
}

void EntryCompressor::Choose(const uint8_t* sample, size_t size, bool solidContinuation) {
  if (!WouldTry(size, solidContinuation)) return;
  Choose(Measure(sample, size), size, solidContinuation);
}

void EntryCompressor::Choose(const MethodTrial& trial, size_t size, bool solidContinuation) {
  if (!WouldTry(size, solidContinuation)) return;
  if (!solidContinuation) chosen_ = false;
  const bool ppmd = Favours(trial);
  program_ = trial.program;
  if (chosen_ && ppmd != ppmd_ && solidContinuation) switches_++;
  ppmd_ = ppmd;
  chosen_ = true;
}

void EntryCompressor::BeginEntry(bool solid) {
  lz_.BeginEntry(solid);
  if (ppm_) ppm_->BeginEntry(solid);
  ppmUsed_ = false;
  entryPacked_ = 0;
  entryFed_ = 0;
  sample_.clear();
  out_.clear();
}

void EntryCompressor::Collect() {
  // Only one of the two has bytes at a time: the one holding the stream,
  // or the one that just handed it over (its bytes come first).
  for (std::vector<uint8_t>* from : {&lz_.Output(), ppm_ ? &ppm_->Output() : nullptr}) {
    if (from == nullptr || from->empty()) continue;
    out_.insert(out_.end(), from->begin(), from->end());
    entryPacked_ += from->size();
    from->clear();
  }
}

void EntryCompressor::Take(bool ppmd) {
  if (ppmd) {
    lz_.SwitchOut();
  } else if (ppm_) {
    ppm_->SwitchOut();
  }
  Collect();
  ppmd_ = ppmd;
}

void EntryCompressor::Code(const uint8_t* data, size_t size) {
  if (size == 0) return;
  Take(ppmd_);
  if (ppmd_) {
    ppmUsed_ = true;
    ppm_->Feed(data, size);
    // The LZ coder keeps the window only where it may code later.
    if (options_.method != PackMethod::kPpmd) lz_.FeedForeign(data, size);
  } else {
    lz_.Feed(data, size);
  }
  entryFed_ += size;
  Collect();
}

void EntryCompressor::Feed(const uint8_t* data, size_t size) {
  if (!Switching()) {
    Code(data, size);
    return;
  }
  while (size > 0) {
    const uint64_t at = entryFed_ + sample_.size();
    const size_t inStretch = static_cast<size_t>(at % kSwitchStretch);
    if (at >= kSwitchStretch && inStretch < kSwitchSample) {
      // The start of a stretch: gather the sample, then try it.
      const size_t n = std::min(size, kSwitchSample - inStretch);
      sample_.insert(sample_.end(), data, data + n);
      data += n;
      size -= n;
      if (sample_.size() == kSwitchSample) {
        const bool ppmd = PpmdWins(sample_.data(), sample_.size());
        if (ppmd != ppmd_) switches_++;
        ppmd_ = ppmd;
        Code(sample_.data(), sample_.size());
        sample_.clear();
      }
      continue;
    }
    const size_t n = std::min(size, kSwitchStretch - inStretch);
    Code(data, n);
    data += n;
    size -= n;
  }
}

void EntryCompressor::EndEntry() {
  if (!sample_.empty()) {
    if (sample_.size() >= kSwitchMinSample) {
      const bool ppmd = PpmdWins(sample_.data(), sample_.size());
      if (ppmd != ppmd_) switches_++;
      ppmd_ = ppmd;
    }
    Code(sample_.data(), sample_.size());
    sample_.clear();
  }
  // The method holding the stream ends the entry's data.
  Take(ppmd_);
  if (ppmd_) {
    ppmUsed_ = true;
    ppm_->EndEntry();
  }
  lz_.EndEntry();
  Collect();
}

void EntryCompressor::DropEntry() {
  lz_.DropEntry();
  if (ppm_) ppm_->DropEntry();
  out_.clear();
  entryPacked_ = 0;
  sample_.clear();
}

}  // namespace zub
