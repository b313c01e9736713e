// libFuzzer target: the filter stage, driven through the LZ decoder. The
// fuzz input, after a 4-byte head of parameters, is the packed data of one
// or two solid entries, so that definitions, their later uses, pending
// blocks and the window flushes all meet mutated streams; the seeds are
// streams our compressor made with filters.
// Built and run by ./build.sh fuzz; replayed by the tests.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace {

// Head: byte 0 bit 0 splits the data into two entries (the second a solid
// continuation) at the position byte 1 gives in 1/256ths; bit 1 selects
// version 36; bit 2 starts the first entry solid too (the definitions and
// blocks left by the input before stay); bytes 2..3 the declared size of
// each entry in KiB.
void DecodeEntries(const uint8_t* data, size_t size) {
  static zub::UnpackStream stream;
  static zub::LzDecoder* decoder = [] {
    auto* d = new zub::LzDecoder(stream);
    d->AllocateWindow();
    return d;
  }();
  // Output goes to a buffer of the declared size, so that a write past it
  // shows.
  static std::vector<uint8_t> output;
  if (size < 4) return;
  const bool split = data[0] & 1;
  const uint32_t version = (data[0] & 2) ? 36 : 29;
  const bool firstSolid = data[0] & 4;
  const int64_t declared = (int64_t{data[2]} << 8 | data[3]) * 1024 % (2 << 20);
  data += 4;
  size -= 4;
  const size_t first = split ? size * data[-3] / 256 : size;

  const uint8_t* part = data;
  size_t partSize = first;
  for (int entry = 0; entry < (split ? 2 : 1); entry++) {
    // A copy of exactly the entry's bytes, so that a read past them shows.
    std::vector<uint8_t> packed(part, part + partSize);
    output.assign(static_cast<size_t>(declared), 0);
    stream.Reset();
    stream.SetMemoryInput(packed.data(), static_cast<uint32_t>(partSize));
    stream.packedLeft = static_cast<int64_t>(partSize);
    stream.SetMemoryOutput(output.data(), static_cast<uint32_t>(declared));
    decoder->destUnpackedSize = declared;
    decoder->Decode(version, entry > 0 || firstSolid);
    part += partSize;
    partSize = size - first;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodeEntries(data, size);
  return 0;
}
