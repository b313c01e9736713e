// Inputs for the compressor tests, and a compressor driven the way the
// packer drives it (data fed in pieces, packed bytes collected per entry).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack/lz_compressor.h"

namespace zub::test {

using Bytes = std::vector<uint8_t>;

// Text-like data: words of a small vocabulary with numbers between them, so
// that matches of every length and at many distances turn up.
inline Bytes TextData(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",     "window ",  "match ", "distance ", "length ",
                                       "table\n",  "code ",    "block ", "solid ",    "entry, ",
                                       "archive ", "decoder ", "{\n  ",  "}\n",       "return "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 7 == 0) {
      const std::string n = std::to_string(rng() % 100000) + " ";
      out.insert(out.end(), n.begin(), n.end());
    }
  }
  out.resize(size);
  return out;
}

inline std::string AsText(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

inline Bytes RandomData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Feeds entries to one compressor in pieces of the given size, as the
// packer does: the LZ coder, or the packer's choice of method, which first
// tries the start of each entry.
template <typename Compressor>
class EntryFeeder {
 public:
  template <typename... Args>
  explicit EntryFeeder(Args... args) : compressor(args...) {}

  Bytes Entry(const Bytes& data, bool solid, size_t piece = 100000) {
    Begin(data, solid);
    Bytes packed;
    for (size_t at = 0; at < data.size(); at += piece) {
      compressor.Feed(data.data() + at, std::min(piece, data.size() - at));
      Take(packed);
    }
    compressor.EndEntry();
    Take(packed);
    if constexpr (requires { compressor.ok(); }) {
      EXPECT_TRUE(compressor.ok());
    }
    return packed;
  }

  // Compresses an entry (to its end when `ended`), then takes it back as
  // the packer does when it stores the entry instead.
  void Dropped(const Bytes& data, bool solid, bool ended = false) {
    Begin(data, solid);
    for (size_t at = 0; at < data.size(); at += 1 << 20) {
      compressor.Feed(data.data() + at, std::min<size_t>(1 << 20, data.size() - at));
    }
    if (ended) compressor.EndEntry();
    compressor.DropEntry();
  }

  // Moves the packed bytes ready into `packed`.
  void Take(Bytes& packed) {
    packed.insert(packed.end(), compressor.Output().begin(), compressor.Output().end());
    compressor.Output().clear();
  }

  Compressor compressor;

 private:
  void Begin(const Bytes& data, bool solid) {
    // The packer's trial on the start of the entry.
    if constexpr (requires { compressor.Choose(data.data(), data.size(), solid); })
      compressor.Choose(data.data(), std::min<size_t>(data.size(), 512 * 1024), solid);
    compressor.BeginEntry(solid);
  }
};

using Packer = EntryFeeder<LzCompressor>;

}  // namespace zub::test
