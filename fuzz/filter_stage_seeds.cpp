// Writes the seed corpus of filter_stage_fuzz: streams our compressor made
// with filters (calls, delta records, a mixed entry, and solid pairs whose
// second entry uses the definitions of the first), each behind the fuzz
// target's 4-byte head. Usage: filter_stage_seeds OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_compressor.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kEntry = 32 * 1024;  // each entry, so one declared size fits both

Bytes Code(uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < kEntry) {
    if (rng() % 4 == 0) {
      const uint32_t rel = rng() % 4096 - 2048;
      out.push_back(0xE8);
      for (int k = 0; k < 4; k++) out.push_back(static_cast<uint8_t>(rel >> (8 * k)));
    } else {
      out.push_back(static_cast<uint8_t>(0x40 + rng() % 64));
    }
  }
  out.resize(kEntry);
  return out;
}

Bytes Samples(uint32_t channels, double step) {
  Bytes out;
  for (size_t i = 0; out.size() < kEntry; i++) {
    for (uint32_t c = 0; c < channels; c++) {
      out.push_back(static_cast<uint8_t>(static_cast<int>(100 * std::sin(i * step + c)) + 3 * c));
    }
  }
  out.resize(kEntry);
  return out;
}

Bytes Pack(zub::LzCompressor& c, const Bytes& data, bool solid) {
  c.BeginEntry(solid);
  c.Feed(data.data(), data.size());
  c.EndEntry();
  Bytes out = c.Output();
  c.Output().clear();
  return out;
}

void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& first,
           const Bytes* second) {
  Bytes seed = {static_cast<uint8_t>(second ? 1 : 0), 128, 0, kEntry / 1024};
  Bytes a = first, b = second ? *second : Bytes();
  if (second) {
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);  // after the end of an entry's data nothing is read
    b.resize(n, 0);
  }
  seed.insert(seed.end(), a.begin(), a.end());
  seed.insert(seed.end(), b.begin(), b.end());
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: filter_stage_seeds OUTDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  Bytes mixed = Code(3);
  const Bytes pcm = Samples(4, 0.05);
  std::copy(pcm.begin(), pcm.begin() + kEntry / 2, mixed.begin() + kEntry / 2);
  const std::vector<std::pair<std::string, Bytes>> singles = {
      {"calls", Code(1)},        {"stereo", Samples(4, 0.02)},
      {"rgb", Samples(3, 0.01)}, {"records", Samples(12, 0.3)},
      {"mixed", mixed},
  };
  for (int level : {3, 5}) {
    for (const auto& [name, data] : singles) {
      zub::LzCompressor c(level);
      Write(dir, name + "-m" + std::to_string(level), Pack(c, data, false), nullptr);
    }
  }
  // Solid pairs: the second entry reuses or adds definitions.
  const std::vector<std::pair<Bytes, Bytes>> pairs = {
      {Code(4), Code(5)}, {Code(6), Samples(2, 0.04)}, {Samples(4, 0.02), Code(7)}};
  int n = 0;
  for (const auto& [x, y] : pairs) {
    zub::LzCompressor c(3);
    const Bytes first = Pack(c, x, false);
    const Bytes second = Pack(c, y, true);
    Write(dir, "solid-" + std::to_string(n++), first, &second);
  }
  return 0;
}
