// PpmModel: the context model and range decoder of PPMd-coded blocks.
//
// PPMd blocks are not decoded yet: a block header that asks for one is
// refused, which ends the decoding of the entry (its CRC check then fails).
// The LZ decoder already drives the model through these two hooks and
// interprets the escape character itself; the model takes its input bytes
// with LzDecoder::TakeInputByte.
#pragma once

#include <cstdint>

namespace zub {

class LzDecoder;

class PpmModel {
 public:
  // Reads the PPMd block header at the decoder's current (byte-aligned)
  // input position and starts the range decoder; may change the decoder's
  // ppmEscape. False makes the table read fail.
  bool StartPpm(LzDecoder& decoder);
  // The next byte 0..255, or -1 when the data is inconsistent.
  int32_t NextPpmByte(LzDecoder& decoder);
};

}  // namespace zub
