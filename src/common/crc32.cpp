#include "common/crc32.h"

#include "common/byte_order.h"
#include "common/run_once.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZUB_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zub {
namespace {

// Slicing-by-8 tables; table[0] is the classic byte-wise table. Filled on
// first use rather than stored: 8 KiB less in every program that carries
// them.
uint32_t crcTables[8][256];
int crcTablesState = kNotFilled;

const uint32_t (*Tables())[256] {
  if (BeginFill(&crcTablesState)) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      crcTables[0][i] = c;
    }
    for (int s = 1; s < 8; s++) {
      for (uint32_t i = 0; i < 256; i++) {
        crcTables[s][i] = (crcTables[s - 1][i] >> 8) ^ crcTables[0][crcTables[s - 1][i] & 0xFF];
      }
    }
    EndFill(&crcTablesState);
  }
  return crcTables;
}

uint32_t UpdateByTables(uint32_t crc, const uint8_t* p, size_t length) {
  const uint32_t(*t)[256] = Tables();
  while (length >= 8) {
    uint32_t a = LoadLE32(p) ^ crc;
    uint32_t b = LoadLE32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef ZUB_CRC_CLMUL

// Folding with carry-less multiplication. In the reflected bit order a
// 128-bit block of the message is a polynomial whose highest coefficient is
// bit 0 of its first byte; its low 64-bit lane L carries the coefficients of
// x^127..x^64, its high lane H those of x^63..x^0. Moving the block D bits
// further on (multiplying by x^D) keeps it congruent modulo the generator:
//   L * x^(64+D) + H * x^D  ==  L * (x^(63+D) mod P) * x + H * (x^(D-1) mod P) * x,
// and a carry-less product of two reflected 64-bit lanes is the reflected
// 128-bit product times x. So each lane is multiplied by a 32-bit remainder
// placed in the top half of a 64-bit lane, and the two products sum to a
// 128-bit block that stands for the old one at its new place. Whatever block
// remains at the end has the same remainder as all that was folded into it,
// so the tables finish the job from a zero register.

// x^n mod P in the reflected form of a 64-bit lane (coefficient of x^j at
// bit 63 - j), for the generator x^32 + 0x04C11DB7.
constexpr uint64_t FoldConstant(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; i++) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  uint64_t reflected = 0;
  for (int j = 0; j < 32; j++) {
    if (r & (uint64_t{1} << j)) reflected |= uint64_t{1} << (63 - j);
  }
  return reflected;
}

constexpr uint64_t kFold512Low = FoldConstant(63 + 512);
constexpr uint64_t kFold512High = FoldConstant(512 - 1);
constexpr uint64_t kFold128Low = FoldConstant(63 + 128);
constexpr uint64_t kFold128High = FoldConstant(128 - 1);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                       _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Constants(uint64_t high, uint64_t low) {
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// Folds the remaining whole 16-byte blocks into `x`, then lets the tables
// finish from a zero register with x and the last bytes.
__attribute__((target("pclmul,sse2"))) uint32_t FinishFolding(__m128i x, const uint8_t* p,
                                                              size_t length) {
  const __m128i by128 = Constants(kFold128High, kFold128Low);
  while (length >= 16) {
    x = _mm_xor_si128(Fold(x, by128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    length -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return UpdateByTables(UpdateByTables(0, rest, 16), p, length);
}

__attribute__((target("pclmul,sse2"))) uint32_t UpdateByFolding(uint32_t crc, const uint8_t* p,
                                                                size_t length) {
  const auto load = [](const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  // The register enters as the first four message bytes' complement mask.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  length -= 64;
  const __m128i by512 = Constants(kFold512High, kFold512Low);
  while (length >= 64) {
    x0 = _mm_xor_si128(Fold(x0, by512), load(p));
    x1 = _mm_xor_si128(Fold(x1, by512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, by512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, by512), load(p + 48));
    p += 64;
    length -= 64;
  }
  const __m128i by128 = Constants(kFold128High, kFold128Low);
  x1 = _mm_xor_si128(Fold(x0, by128), x1);
  x2 = _mm_xor_si128(Fold(x1, by128), x2);
  x3 = _mm_xor_si128(Fold(x2, by128), x3);
  return FinishFolding(x3, p, length);
}

constexpr uint64_t kFold2048Low = FoldConstant(63 + 2048);
constexpr uint64_t kFold2048High = FoldConstant(2048 - 1);

__attribute__((target("avx512f"))) inline __m512i Repeat4(uint64_t high, uint64_t low) {
  const auto h = static_cast<long long>(high), l = static_cast<long long>(low);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

// The same folding four 128-bit blocks to an instruction, in four 512-bit
// registers: 256 bytes a step.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i Fold4(__m512i blocks,
                                                                   __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(blocks, constants, 0x00),
                          _mm512_clmulepi64_epi128(blocks, constants, 0x11));
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) uint32_t UpdateByWideFolding(
    uint32_t crc, const uint8_t* p, size_t length) {
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128);
  __m512i x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  length -= 256;
  const __m512i by2048 = Repeat4(kFold2048High, kFold2048Low);
  while (length >= 256) {
    x0 = _mm512_xor_si512(Fold4(x0, by2048), _mm512_loadu_si512(p));
    x1 = _mm512_xor_si512(Fold4(x1, by2048), _mm512_loadu_si512(p + 64));
    x2 = _mm512_xor_si512(Fold4(x2, by2048), _mm512_loadu_si512(p + 128));
    x3 = _mm512_xor_si512(Fold4(x3, by2048), _mm512_loadu_si512(p + 192));
    p += 256;
    length -= 256;
  }
  const __m512i by512 = Repeat4(kFold512High, kFold512Low);
  x1 = _mm512_xor_si512(Fold4(x0, by512), x1);
  x2 = _mm512_xor_si512(Fold4(x1, by512), x2);
  x3 = _mm512_xor_si512(Fold4(x2, by512), x3);
  // The four blocks of the last register, in message order, fold into one.
  const __m128i by128 = Constants(kFold128High, kFold128Low);
  alignas(64) uint8_t last[64];
  _mm512_store_si512(last, x3);
  const auto block = [&](int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(last + 16 * i));
  };
  __m128i x = block(0);
  x = _mm_xor_si128(Fold(x, by128), block(1));
  x = _mm_xor_si128(Fold(x, by128), block(2));
  x = _mm_xor_si128(Fold(x, by128), block(3));
  return FinishFolding(x, p, length);
}

// What the processor offers: -1 until it was asked, then bit 0 for
// carry-less multiplication and bit 1 for its 512-bit form with the
// registers saved by the system. Racing first callers store the same answer;
// the loads and stores are atomic, as threads of the packer call it at once.
int foldingLevel = -1;

int FoldingLevel() {
  const int known = __atomic_load_n(&foldingLevel, __ATOMIC_RELAXED);
  if (known >= 0) return known;
  unsigned a = 0, b = 0, c = 0, d = 0;
  int level = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0) {
    level = 1;
    const bool osSaves = (c & bit_OSXSAVE) != 0;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (osSaves && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & bit_AVX512F) != 0 &&
        (c7 & bit_VPCLMULQDQ) != 0) {
      // The system must save the vector, upper-half and mask registers.
      unsigned lo = 0, hi = 0;
      __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      if ((lo & 0xE6) == 0xE6) level = 3;
    }
  }
  __atomic_store_n(&foldingLevel, level, __ATOMIC_RELAXED);
  return level;
}

#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZUB_CRC_CLMUL
  if (length >= 128) {
    const int level = FoldingLevel();
    if (length >= 1024 && (level & 2) != 0) return UpdateByWideFolding(crc, p, length);
    if (level != 0) return UpdateByFolding(crc, p, length);
  }
#endif
  return UpdateByTables(crc, p, length);
}

}  // namespace zub
