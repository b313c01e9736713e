// The packer's PPMd compressor: entries as PPMd blocks of literals, on one
// model that a solid entry continues, as the decoder's model goes on from
// entry to entry. Its interface is that of the LZ compressor, so that the
// packer can use either for an entry (see entry_compressor.h).
//
// Per entry: the block header is written with the first data, whose byte
// counts choose the escape character (the rarest byte, so that escaped
// literals cost little); a non-solid entry starts a new model, a solid one
// continues the model unless an entry dropped since (stored instead) left
// it out of step with the decoder, which then gets a new model too. The
// LZ coder may take parts of the stream (SwitchOut ends the PPMd block with
// the escape to new tables); the next data opens a block that continues
// the model, which the decoder keeps across LZ blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/ppm_encoder.h"

namespace zub {

struct PpmSettings {
  int order = 6;
  int memoryMiB = 16;
};
// The order and memory of a level (1..5).
PpmSettings PpmSettingsForLevel(int level);

class PpmCompressor {
 public:
  explicit PpmCompressor(const PpmSettings& settings);

  void BeginEntry(bool solid);
  void Feed(const uint8_t* data, size_t size);
  void EndEntry();
  // Ends the open block with the escape to a new table header (nothing
  // when no block is open).
  void SwitchOut();
  // True while a block of the current entry is open.
  bool BlockOpen() const { return started_; }
  // Forgets the current entry; when it coded anything, the next entry
  // starts a new model.
  void DropEntry();

  std::vector<uint8_t>& Output() { return out_; }
  // Packed bytes produced for the current entry so far, taken or not.
  uint64_t EntryPackedSize() const { return entryPacked_; }
  // False when the entry could not be coded (the caller stores it).
  bool ok() const { return entryOk_ && encoder_.ok(); }
  const PpmSettings& settings() const { return settings_; }

 private:
  void StartBlock(const uint8_t* data, size_t size);

  PpmSettings settings_;
  std::vector<uint8_t> out_;
  PpmEncoder encoder_{out_};
  bool solid_ = false;
  bool started_ = false;    // a block header of the entry is written, its block open
  bool touched_ = false;    // the entry has changed the model
  bool entryOk_ = true;     // every block of the entry so far could be coded
  bool haveModel_ = false;  // the decoder's model is the encoder's
  uint64_t entryPacked_ = 0;
  int escapeAtBegin_ = 2;  // the decoder's escape before the entry
};

}  // namespace zub
