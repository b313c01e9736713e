// Shared by the LZ decoder tests: a decoder over memory input and output,
// and the plain model of what a token sequence produces.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/lz_code_builder.h"
#include "pack/lz_token_writer.h"
#include "unpack/bit_stream.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace zub::test {

// A decoder with its window and a stream reading packed bytes from memory
// and writing into a buffer of the declared size.
class LzHarness {
 public:
  LzHarness() { decoder.AllocateWindow(); }

  // Decodes one entry and returns what reached the stream's output.
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64_t declared,
                              bool solid = false, uint32_t version = 29) {
    input = packed;
    input.resize(packed.size() + 16);  // room for block rounding
    stream.Reset();
    stream.SetMemoryInput(input.data(), static_cast<uint32_t>(packed.size()));
    stream.packedLeft = static_cast<int64_t>(packed.size());
    stream.SetDataDecryptor(decryptor, decryptor != nullptr ? 29 : 0);
    output.assign(static_cast<size_t>(declared), 0);
    stream.SetMemoryOutput(output.data(), static_cast<uint32_t>(declared));
    decoder.destUnpackedSize = declared;
    decoder.Decode(version, solid);
    output.resize(static_cast<size_t>(declared - stream.memoryLeft));
    return output;
  }

  UnpackStream stream;
  LzDecoder decoder{stream};
  BlockDecryptor* decryptor = nullptr;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
};

// Everything a bit writer holds, aligned to a byte.
inline std::vector<uint8_t> TakeBytes(BitWriter& writer) {
  writer.AlignToByte();
  std::vector<uint8_t> bytes(writer.Bytes(), writer.Bytes() + writer.ByteCount());
  writer.Clear();
  return bytes;
}

// A table set in which every symbol of every table has a code.
inline LzCodeLengths EveryCodeLengths() {
  LzCodeLengths all{};
  const int sizes[] = {kMainSymbols, kDistanceSymbols, kLowDistanceSymbols, kRepeatLengthSymbols};
  size_t at = 0;
  for (int size : sizes) {
    const std::vector<uint8_t> lengths = LimitedCodeLengths(std::vector<uint64_t>(size, 1));
    for (uint8_t l : lengths) all[at++] = l;
  }
  return all;
}

// What the decoder must produce for tokens: a plain model of the window as
// an ever-growing byte vector, with its own record of the last distances.
struct TokenModel {
  std::vector<uint8_t> out;
  uint32_t oldDistances[4] = {};
  uint32_t lastDistance = 0, lastLength = 0;

  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  }
  void Push(uint32_t distance) {
    for (int i = 3; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
    oldDistances[0] = distance;
  }
  void Apply(const LzToken& t) {
    switch (t.kind) {
      case LzTokenKind::Literal:
        out.push_back(t.value);
        break;
      case LzTokenKind::LongMatch:
      case LzTokenKind::ShortMatch:
        Push(t.distance);
        lastDistance = t.distance;
        lastLength = t.length;
        Copy(t.length, t.distance);
        break;
      case LzTokenKind::RepeatLast:
        if (lastLength != 0) Copy(lastLength, lastDistance);
        break;
      case LzTokenKind::OldDistance: {
        const uint32_t d = oldDistances[t.value];
        for (uint32_t i = t.value; i > 0; i--) oldDistances[i] = oldDistances[i - 1];
        oldDistances[0] = d;
        lastDistance = d;
        lastLength = t.length;
        Copy(t.length, d);
        break;
      }
      case LzTokenKind::Filter:  // no bytes of its own
        break;
    }
  }
  void Reset() {
    for (auto& d : oldDistances) d = 0;
    lastDistance = lastLength = 0;
  }
};

}  // namespace zub::test
