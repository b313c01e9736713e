#include "pack/ppm_compressor.h"

#include <algorithm>
#include <stdexcept>

namespace zub {

PpmSettings PpmSettingsForLevel(int level) {
  switch (level) {
    case 1:
    case 2:
      return {4, 8};
    case 3:
      return {8, 32};
    case 4:
      return {16, 128};
    default:
      // Orders above 16 pay off on large text and source when the model
      // has room for them.
      return {22, 256};
  }
}

PpmCompressor::PpmCompressor(const PpmSettings& settings) : settings_(settings) {}

void PpmCompressor::BeginEntry(bool solid) {
  solid_ = solid;
  started_ = false;
  touched_ = false;
  entryOk_ = true;
  entryPacked_ = 0;
  escapeAtBegin_ = encoder_.escape();
  // A non-solid entry starts with the decoder's escape reset.
  if (!solid_) encoder_.ResetEscape();
}

void PpmCompressor::StartBlock(const uint8_t* data, size_t size) {
  uint64_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int escape = encoder_.escape();
  for (int b = 0; b < 256; b++) {
    if (counts[b] < counts[escape]) escape = b;
  }
  const int newEscape = escape != encoder_.escape() ? escape : -1;
  // Later blocks of an entry go on with the model its first block built.
  if ((solid_ || touched_) && haveModel_) {
    encoder_.StartContinue(newEscape);
  } else {
    encoder_.StartNewModel(settings_.order, settings_.memoryMiB, newEscape);
  }
  haveModel_ = true;
  started_ = true;
  touched_ = true;
}

void PpmCompressor::Feed(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t before = out_.size();
  if (!started_) StartBlock(data, size);
  for (size_t i = 0; i < size; i++) encoder_.Literal(data[i]);
  entryPacked_ += out_.size() - before;
}

void PpmCompressor::EndEntry() {
  const size_t before = out_.size();
  if (!started_) StartBlock(nullptr, 0);
  encoder_.EndOfData();
  entryPacked_ += out_.size() - before;
}

void PpmCompressor::SwitchOut() {
  if (!started_) return;
  const size_t before = out_.size();
  encoder_.NewTables();
  entryPacked_ += out_.size() - before;
  if (!encoder_.ok()) entryOk_ = false;
  started_ = false;
}

void PpmCompressor::DropEntry() {
  // The decoder never sees the entry: neither its model nor its escape.
  encoder_.RestoreEscape(escapeAtBegin_);
  if (touched_) haveModel_ = false;
  touched_ = false;
  out_.clear();
  entryPacked_ = 0;
  started_ = false;
}

}  // namespace zub
