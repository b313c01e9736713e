// Shared by the PPMd tests: inputs of several kinds and whole entries coded
// as one PPMd block with the packer's encoder.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"

namespace zub::test {

// Text-like data: words from a small vocabulary with punctuation and lines,
// so that contexts of several orders repeat with variation.
inline std::vector<uint8_t> PpmText(size_t size, uint32_t seed = 1) {
  static const char* const kWords[] = {"the",    "model",  "escape", "context", "symbol", "of",
                                       "a",      "range",  "coder",  "unit",    "memory", "and",
                                       "order",  "binary", "to",     "with",    "from",   "is",
                                       "window", "block",  "entry",  "solid",   "filter", "in"};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    out.insert(out.end(), w.begin(), w.end());
    const uint32_t r = rng() % 16;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  out.resize(size);
  return out;
}

// Binary-like data: little-endian records with slowly changing fields.
inline std::vector<uint8_t> PpmBinary(size_t size, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  uint32_t counter = 0x10000;
  while (out.size() < size) {
    counter += rng() % 64;
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
    out.push_back(static_cast<uint8_t>(rng() % 4));
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(0xE8 + rng() % 2));
    out.push_back(static_cast<uint8_t>(rng()));
  }
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> PpmRandom(size_t size, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

inline std::vector<uint8_t> PpmRepetitive(size_t size) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; i++) out[i] = (i / 4096) % 2 == 0 ? 'a' : "abcab"[i % 5];
  return out;
}

// One entry as one PPMd block of literals.
// restarts, when given, receives the number of times the model ran out of
// memory and started again.
inline std::vector<uint8_t> PpmEntry(const std::vector<uint8_t>& data, int order, int memoryMiB,
                                     int escape = -1, uint32_t* restarts = nullptr) {
  std::vector<uint8_t> out;
  PpmEncoder encoder(out);
  encoder.StartNewModel(order, memoryMiB, escape);
  for (uint8_t b : data) encoder.Literal(b);
  encoder.EndOfData();
  if (restarts != nullptr) *restarts = encoder.model().restarts();
  return out;
}

}  // namespace zub::test
