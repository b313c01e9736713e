// The SHA instruction path of the hasher's block transform. Only this
// function is compiled for the instructions (a target attribute), and it runs
// only after the processor has reported them. It computes the same state as
// the portable transform; it never writes the block, so the hasher uses it
// only where the block need not be left altered.
#include "crypt/sha1.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace zub {

bool Sha1HardwareAvailable() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool sse41 = (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return sse41 && (b & bit_SHA) != 0;
}

// Four rounds g (of twenty) with the message words in m[g % 4]; e alternates
// between the two round-input registers. The schedule steps for later groups
// run alongside.
#define ZUB_SHA1_GROUP(func, m0, m1, m2, m3, ea, eb) \
  ea = _mm_sha1nexte_epu32(ea, m0);                  \
  eb = abcd;                                         \
  m1 = _mm_sha1msg2_epu32(m1, m0);                   \
  abcd = _mm_sha1rnds4_epu32(abcd, ea, func);        \
  m3 = _mm_sha1msg1_epu32(m3, m0);                   \
  m2 = _mm_xor_si128(m2, m0)

__attribute__((target("sha,sse4.1,ssse3"))) void Sha1HardwareTransform(uint32_t state[5],
                                                                       const uint8_t* block) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  const __m128i abcdSave = abcd, e0Save = e0;
  __m128i e1;

  __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), mask);
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

  __m128i m1 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), mask);
  e1 = _mm_sha1nexte_epu32(e1, m1);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  m0 = _mm_sha1msg1_epu32(m0, m1);

  __m128i m2 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)), mask);
  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  m1 = _mm_sha1msg1_epu32(m1, m2);
  m0 = _mm_xor_si128(m0, m2);

  __m128i m3 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)), mask);
  e1 = _mm_sha1nexte_epu32(e1, m3);
  e0 = abcd;
  m0 = _mm_sha1msg2_epu32(m0, m3);
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  m2 = _mm_sha1msg1_epu32(m2, m3);
  m1 = _mm_xor_si128(m1, m3);

  ZUB_SHA1_GROUP(0, m0, m1, m2, m3, e0, e1);  // rounds 16-19
  ZUB_SHA1_GROUP(1, m1, m2, m3, m0, e1, e0);
  ZUB_SHA1_GROUP(1, m2, m3, m0, m1, e0, e1);
  ZUB_SHA1_GROUP(1, m3, m0, m1, m2, e1, e0);
  ZUB_SHA1_GROUP(1, m0, m1, m2, m3, e0, e1);
  ZUB_SHA1_GROUP(1, m1, m2, m3, m0, e1, e0);  // rounds 36-39
  ZUB_SHA1_GROUP(2, m2, m3, m0, m1, e0, e1);
  ZUB_SHA1_GROUP(2, m3, m0, m1, m2, e1, e0);
  ZUB_SHA1_GROUP(2, m0, m1, m2, m3, e0, e1);
  ZUB_SHA1_GROUP(2, m1, m2, m3, m0, e1, e0);
  ZUB_SHA1_GROUP(2, m2, m3, m0, m1, e0, e1);  // rounds 56-59
  ZUB_SHA1_GROUP(3, m3, m0, m1, m2, e1, e0);
  ZUB_SHA1_GROUP(3, m0, m1, m2, m3, e0, e1);
  ZUB_SHA1_GROUP(3, m1, m2, m3, m0, e1, e0);
  ZUB_SHA1_GROUP(3, m2, m3, m0, m1, e0, e1);  // rounds 72-75
  e1 = _mm_sha1nexte_epu32(e1, m3);           // rounds 76-79
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

  e0 = _mm_sha1nexte_epu32(e0, e0Save);
  abcd = _mm_add_epi32(abcd, abcdSave);
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}
#undef ZUB_SHA1_GROUP

}  // namespace zub

#else

namespace zub {

bool Sha1HardwareAvailable() {
  return false;
}
void Sha1HardwareTransform(uint32_t*, const uint8_t*) {}

}  // namespace zub

#endif
