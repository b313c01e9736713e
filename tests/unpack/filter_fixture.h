// Shared by the filter tests: LZ streams with filter definitions, standard
// program codes, and plain models of the transforms.
#pragma once

#include <cstdint>
#include <vector>

#include "common/crc32.h"
#include "pack/filter_assembler.h"
#include "pack/lz_token_writer.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_fixture.h"

namespace zub::test {

// A code of the given standard program's length and CRC-32 with a right
// check byte: filler bytes, then four bytes that force the CRC; the first
// byte and the filler vary until the check byte agrees.
inline std::vector<uint8_t> StandardCode(uint8_t type) {
  const StandardFilterCode* row = nullptr;
  for (const StandardFilterCode& s : kStandardFilters) {
    if (s.type == type) row = &s;
  }
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  std::vector<uint8_t> code(row->length);
  for (uint32_t seed = 1;; seed++) {
    for (size_t i = 1; i + 4 < code.size(); i++) code[i] = static_cast<uint8_t>(seed * 7 + i);
    for (uint32_t first = 0; first < 256; first++) {
      code[0] = static_cast<uint8_t>(first);
      const uint32_t state = Crc32Update(kCrcInit, code.data(), code.size() - 4);
      // The table indexes that lead to the wanted register, found backwards
      // by the top bytes, then the bytes that produce them from state.
      uint32_t x = ~row->crc, idx[4];
      for (int k = 3; k >= 0; k--) {
        uint32_t j = 0;
        while ((table[j] >> 24) != (x >> 24)) j++;
        idx[k] = j;
        x = (x ^ table[j]) << 8;
      }
      uint32_t r = state;
      for (int k = 0; k < 4; k++) {
        code[code.size() - 4 + k] = static_cast<uint8_t>((r ^ idx[k]) & 0xFF);
        r = (r >> 8) ^ table[idx[k]];
      }
      uint8_t check = 0;
      for (size_t i = 1; i < code.size(); i++) check ^= code[i];
      if (check == code[0] && Crc32(code.data(), code.size()) == row->crc) return code;
    }
  }
}

// One entry's LZ stream: every symbol coded, then literals and definitions.
struct FilterStream {
  LzTokenWriter w;
  FilterStream() { w.WriteTables(EveryCodeLengths()); }
  FilterStream& Bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) w.Literal(b);
    return *this;
  }
  FilterStream& Define(const FilterDefinitionFields& fields) {
    const FilterDefinitionBody d = EncodeFilterDefinition(fields);
    w.FilterDefinition(d.flags, d.body);
    return *this;
  }
  std::vector<uint8_t> Finish(bool nextHasTables = false) {
    w.EndOfData(nextHasTables);
    return w.TakeBytes();
  }
};

// A definition of a new filter over the next length bytes.
inline FilterDefinitionFields NewFilter(const std::vector<uint8_t>& code, uint32_t length,
                                        uint32_t offset = 0) {
  FilterDefinitionFields f;
  f.offset = offset;
  f.length = length;
  f.code = code;
  return f;
}

// ---- plain models of the transforms ----

inline void ModelX86(std::vector<uint8_t>& b, uint32_t fileOffset, bool jumps) {
  const size_t n = b.size();
  for (size_t pos = 0; n >= 5 && pos + 4 < n;) {
    const uint8_t op = b[pos++];
    if (op != 0xE8 && !(jumps && op == 0xE9)) continue;
    const int64_t off = static_cast<int64_t>(pos) + fileOffset;
    int32_t a = 0;
    for (int k = 3; k >= 0; k--)
      a = static_cast<int32_t>(static_cast<uint32_t>(a) << 8 | b[pos + k]);
    int64_t stored = a;
    bool write = false;
    if (a < 0) {
      if (static_cast<int32_t>(static_cast<uint32_t>(a + off)) >= 0) {
        stored = int64_t{a} + 0x1000000;
        write = true;
      }
    } else if (a < 0x1000000) {
      stored = a - off;
      write = true;
    }
    if (write) {
      for (int k = 0; k < 4; k++)
        b[pos + k] = static_cast<uint8_t>(static_cast<uint64_t>(stored) >> (8 * k));
    }
    pos += 4;
  }
}

inline std::vector<uint8_t> ModelDelta(const std::vector<uint8_t>& src, uint32_t channels) {
  std::vector<uint8_t> out(src.size());
  size_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (size_t p = c; p < out.size(); p += channels)
      out[p] = prev = static_cast<uint8_t>(prev - src[s++]);
  }
  return out;
}

}  // namespace zub::test
