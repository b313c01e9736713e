// The AES instruction path. Only the functions below are compiled for the
// instructions (a target attribute, not a flag for the whole build), and they
// run only after the processor has reported them.
#include "crypt/aes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace zub {

bool AesHardwareAvailable() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_AES) != 0 && (c & bit_SSE2) != 0;
}

__attribute__((target("aes,sse2"))) void AesHardwareDecryptCbc(const uint8_t* roundKeyBytes,
                                                               uint8_t* chain, uint8_t* data,
                                                               uint32_t blocks) {
  __m128i k[kAesRounds + 1];
  for (int r = 0; r <= kAesRounds; r++)
    k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeyBytes + 16 * r));
  __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  __m128i* p = reinterpret_cast<__m128i*>(data);
  // Blocks are independent in CBC decryption: four at a time keep the unit busy.
  for (; blocks >= 4; blocks -= 4, p += 4) {
    __m128i c0 = _mm_loadu_si128(p), c1 = _mm_loadu_si128(p + 1), c2 = _mm_loadu_si128(p + 2),
            c3 = _mm_loadu_si128(p + 3);
    __m128i s0 = _mm_xor_si128(c0, k[0]), s1 = _mm_xor_si128(c1, k[0]),
            s2 = _mm_xor_si128(c2, k[0]), s3 = _mm_xor_si128(c3, k[0]);
    for (int r = 1; r < kAesRounds; r++) {
      s0 = _mm_aesdec_si128(s0, k[r]);
      s1 = _mm_aesdec_si128(s1, k[r]);
      s2 = _mm_aesdec_si128(s2, k[r]);
      s3 = _mm_aesdec_si128(s3, k[r]);
    }
    s0 = _mm_aesdeclast_si128(s0, k[kAesRounds]);
    s1 = _mm_aesdeclast_si128(s1, k[kAesRounds]);
    s2 = _mm_aesdeclast_si128(s2, k[kAesRounds]);
    s3 = _mm_aesdeclast_si128(s3, k[kAesRounds]);
    _mm_storeu_si128(p, _mm_xor_si128(s0, previous));
    _mm_storeu_si128(p + 1, _mm_xor_si128(s1, c0));
    _mm_storeu_si128(p + 2, _mm_xor_si128(s2, c1));
    _mm_storeu_si128(p + 3, _mm_xor_si128(s3, c2));
    previous = c3;
  }
  for (; blocks > 0; blocks--, p++) {
    __m128i c = _mm_loadu_si128(p);
    __m128i s = _mm_xor_si128(c, k[0]);
    for (int r = 1; r < kAesRounds; r++) s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[kAesRounds]);
    _mm_storeu_si128(p, _mm_xor_si128(s, previous));
    previous = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), previous);
  for (__m128i& key : k) key = _mm_setzero_si128();
}

}  // namespace zub

#else

namespace zub {

bool AesHardwareAvailable() {
  return false;
}
void AesHardwareDecryptCbc(const uint8_t*, uint8_t*, uint8_t*, uint32_t) {}

}  // namespace zub

#endif
