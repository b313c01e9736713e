// Micro-benchmarks of the LZ path: the decoder on packed text and binary
// data, and the compressor at every level. The inputs are generated (text
// with a vocabulary, machine-code-like records); set ZUB_BENCH_FILE to use a
// file of your own instead.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_compressor.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Each generated input is 4 MiB; BM_Decode sizes its output buffer and checks its result against
// this same data.
constexpr size_t kInputSize = 4 << 20;

Bytes Text(size_t size) {
  static const char* const kWords[] = {"static ", "const ", "return ", "template ", "typename ",
                                       "std::",   "vector", "<int>",   "(void)",    ";\n",
                                       "{\n    ", "}\n",    "if (",    "else ",     "size_t "};
  // A fixed seed makes the text identical on every run, so results from different builds can be
  // compared.
  std::mt19937 rng(1);
  Bytes out;
  while (out.size() < size) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    // About one word in five is followed by a number below 5000, which adds bytes that repeat less
    // often than the words.
    if (rng() % 5 == 0) {
      const std::string n = std::to_string(rng() % 5000);
      out.insert(out.end(), n.begin(), n.end());
    }
  }
  out.resize(size);
  return out;
}

// Records of opcodes and little-endian offsets, many repeated with changes.
Bytes Binary(size_t size) {
  std::mt19937 rng(2);
  Bytes out;
  while (out.size() < size) {
    // Once 4096 bytes exist, one step in three copies 4 to 43 earlier bytes from up to 1 MiB back.
    // Because the source can overlap the bytes being appended, a copy starting at the last byte
    // repeats that byte n times.
    if (out.size() > 4096 && rng() % 3 == 0) {
      const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size() - 1, 1 << 20);
      const size_t n = 4 + rng() % 40;
      for (size_t i = 0; i < n; i++) out.push_back(out[from + i]);
      continue;
    }
    static const uint8_t kOps[] = {0x48, 0x89, 0x8B, 0xE8, 0x0F, 0x85, 0xC3, 0x55};
    out.push_back(kOps[rng() % std::size(kOps)]);
    // Each record is 5 bytes: an opcode, then a value below 256 or below 2^20 (a coin toss) in
    // little-endian order.
    const uint32_t v = rng() % (rng() % 2 ? 256 : 1 << 20);
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  out.resize(size);
  return out;
}

// Kind 0 is text, 1 is binary and 2 is the file. Each input is built on first use and cached. Kind
// 2 falls back to text when the file cannot be read or is empty.
const Bytes& Input(int kind) {
  static Bytes inputs[3];
  if (inputs[kind].empty()) {
    const char* file = std::getenv("ZUB_BENCH_FILE");
    if (kind == 2 && file != nullptr) {
      std::ifstream in(file, std::ios::binary);
      inputs[kind].assign(std::istreambuf_iterator<char>(in), {});
    }
    if (inputs[kind].empty()) inputs[kind] = kind == 1 ? Binary(kInputSize) : Text(kInputSize);
  }
  return inputs[kind];
}

void SetLabel(benchmark::State& state, int kind) {
  state.SetLabel(kind == 0 ? "text" : kind == 1 ? "binary" : "ZUB_BENCH_FILE");
}

void BM_Decode(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& data = Input(kind);
  // The input is compressed once, outside the timed loop, at the level in range(1).
  Bytes packed = zub::LzCompress(data.data(), data.size(), static_cast<int>(state.range(1)));
  const size_t packedSize = packed.size();
  // The buffer gets 16 extra zero bytes, but the stream is given only packedSize as its input
  // length.
  packed.resize(packedSize + 16);
  Bytes out(data.size());
  zub::UnpackStream stream;
  zub::LzDecoder decoder(stream);
  decoder.AllocateWindow();
  for (auto _ : state) {
    // The stream is reset and refilled on every pass, so each pass decodes the whole input from
    // its start.
    stream.Reset();
    stream.SetMemoryInput(packed.data(), static_cast<uint32_t>(packedSize));
    stream.packedLeft = static_cast<int64_t>(packedSize);
    stream.SetMemoryOutput(out.data(), static_cast<uint32_t>(out.size()));
    decoder.destUnpackedSize = static_cast<int64_t>(data.size());
    decoder.Decode(29, false);
  }
  // Only the last pass's output is compared with the original.
  if (out != data) state.SkipWithError("decoded data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  SetLabel(state, kind);
}

void BM_Compress(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& data = Input(kind);
  size_t packedSize = 0;
  for (auto _ : state) {
    const Bytes packed =
        zub::LzCompress(data.data(), data.size(), static_cast<int>(state.range(1)));
    packedSize = packed.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  // The ratio is packed size over input size, so 1 MiB packed from 4 MiB reports 0.25.
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
  SetLabel(state, kind);
}

void Kinds(benchmark::internal::Benchmark* b, std::vector<int64_t> levels) {
  // Without ZUB_BENCH_FILE, BM_Decode gets 2 kinds × 3 levels = 6 runs.
  const int kinds = std::getenv("ZUB_BENCH_FILE") != nullptr ? 3 : 2;
  for (int kind = 0; kind < kinds; kind++) {
    for (int64_t level : levels) b->Args({kind, level});
  }
}

BENCHMARK(BM_Decode)
    ->Apply([](benchmark::internal::Benchmark* b) {
      Kinds(b, {1, 3, 5});
    })
    ->Unit(benchmark::kMillisecond);
// Each level compresses 4 MiB, so one iteration is enough for a stable time.
BENCHMARK(BM_Compress)
    ->Apply([](benchmark::internal::Benchmark* b) {
      Kinds(b, {1, 2, 3, 4, 5});
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
