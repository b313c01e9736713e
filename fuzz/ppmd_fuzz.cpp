// libFuzzer target: PPMd blocks in the LZ decoder. After a 4-byte head of
// parameters the fuzz input is either the range data of one PPMd block
// (decoded as it comes) or, in round-trip mode, bytes that the packer's
// PPMd encoder codes and the decoder must give back exactly.
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace {

zub::UnpackStream stream;

zub::LzDecoder& Decoder() {
  static zub::LzDecoder* decoder = [] {
    auto* d = new zub::LzDecoder(stream);
    d->AllocateWindow();
    return d;
  }();
  return *decoder;
}

// Decodes one entry from packed (an exact copy, so that a read past it
// shows) into out, of which declared bytes are asked for.
void DecodeEntry(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out, bool solid) {
  stream.Reset();
  stream.SetMemoryInput(packed.data(), static_cast<uint32_t>(packed.size()));
  stream.packedLeft = static_cast<int64_t>(packed.size());
  stream.SetMemoryOutput(out.data(), static_cast<uint32_t>(out.size()));
  zub::LzDecoder& d = Decoder();
  d.destUnpackedSize = static_cast<int64_t>(out.size());
  d.Decode(29, solid);
  out.resize(out.size() - stream.memoryLeft);
}

// Head: byte 0 bits 0..4 the order bits, bit 5 a new model (else the
// previous one goes on, as a solid entry), bit 6 a new escape (byte 3),
// bit 7 round-trip mode; byte 1 bits 0..1 the memory (1..4 MiB), bits 2..7
// the declared size in 4 KiB steps (decoding mode).
void Run(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const uint8_t flags = data[0];
  const uint8_t memoryByte = data[1] & 3;
  const uint8_t escape = data[3];
  const size_t declared = static_cast<size_t>(data[1] >> 2) * 4096 + 1;
  data += 4;
  size -= 4;

  if (flags & 0x80) {
    // Round trip: a new model of the order asked for, the data as literals.
    const int order = zub::PpmOrderOfBits(flags & zub::kPpmOrderMask);
    if (order < zub::kPpmMinOrder) return;
    static std::vector<uint8_t> packed;
    static zub::PpmEncoder encoder(packed);
    packed.clear();
    encoder.ResetEscape();  // as the decoder does for an entry that is not solid
    encoder.StartNewModel(order, memoryByte + 1, (flags & 0x40) ? escape : -1);
    for (size_t i = 0; i < size; i++) encoder.Literal(data[i]);
    encoder.EndOfData();
    if (!encoder.ok()) return;
    std::vector<uint8_t> out(size);
    DecodeEntry(packed, out, false);
    if (out.size() != size || (size != 0 && std::memcmp(out.data(), data, size) != 0)) std::abort();
    return;
  }

  std::vector<uint8_t> packed;
  packed.push_back(static_cast<uint8_t>(0x80 | (flags & 0x7F)));
  if (flags & 0x20) packed.push_back(memoryByte);
  if (flags & 0x40) packed.push_back(escape);
  packed.insert(packed.end(), data, data + size);
  std::vector<uint8_t> out(declared);
  DecodeEntry(packed, out, (flags & 0x20) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size);
  return 0;
}
