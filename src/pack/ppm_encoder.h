// PpmEncoder: writes PPMd blocks, the packer's side of the module's
// PpmModel. The model is the module's own (the encoder picks symbols by
// value where the decoder picks them by count); the range encoder and the
// escapes that carry everything else a PPMd block may hold are here.
//
// A block: StartBlock writes the header (a new model of an order and a
// memory size, or the model going on; optionally a new escape character),
// then symbols, then one of the block ends: EndOfData (the entry's data
// ends) or NewTables (another block follows, LZ or PPMd, whose header the
// caller writes next). Inside a block:
//   Literal       a byte; the escape character goes as escape + 1
//   Match         escape + 4: three distance bytes and a length byte
//   Run           escape + 5: a run of the last byte
//   Filter        escape + 3: a filter definition in coded characters
//   Escaped       escape + any code (for scripted streams)
// The model (and the escape character) goes on across blocks and entries
// as in the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/range_encoder.h"
#include "unpack/ppm_model.h"

namespace zub {

class PpmEncoder {
 public:
  explicit PpmEncoder(std::vector<uint8_t>& out) : out_(out), coder_(out) {}

  // order 2..64 (taken down to one the header can say), memory 1..256 MiB.
  // escape: the new escape character, or -1 to keep the current one.
  // Throws std::runtime_error when the memory cannot be had.
  void StartNewModel(int order, int memoryMiB, int escape = -1);
  // A block that continues the model (there must be one).
  void StartContinue(int escape = -1);
  // A header exactly as given (for scripted streams): flags, the memory
  // byte when flags say so, the escape byte when they say so.
  void StartRaw(uint8_t flags, uint8_t sizeByte, uint8_t escape);

  void Literal(uint8_t byte);
  void Match(uint32_t length, uint32_t distance);  // 32..287, 2..0x1000001
  void Run(uint32_t length);                       // 4..259
  // A filter definition: first carries the flags, its size bits are set
  // from body (as LzTokenWriter::FilterDefinition does).
  void Filter(uint8_t flags, const std::vector<uint8_t>& body);
  void Escaped(uint8_t code) {
    Symbol(static_cast<uint8_t>(escape_));
    Symbol(code);
  }
  // Ends the block: the entry's data ends here.
  void EndOfData();
  // Ends the block: a new block follows.
  void NewTables();

  // A model symbol as it is (no escape handling).
  void Symbol(uint8_t byte);
  // False once a symbol of the current block could not be coded (a total
  // beyond the range): the block is then unusable.
  bool ok() const { return ok_; }
  int escape() const { return escape_; }
  // The escape the decoder resets to for a non-solid entry.
  void ResetEscape() { escape_ = 2; }
  // Back to an escape the decoder still has (after a block it never sees).
  void RestoreEscape(int escape) { escape_ = escape; }
  PpmModel& model() { return model_; }

 private:
  void Finish();

  std::vector<uint8_t>& out_;
  RangeEncoder coder_;
  PpmModel model_;
  int escape_ = 2;
  bool ok_ = true;
};

}  // namespace zub
