// SSE2 versions of the block distortion measures.
#include <emmintrin.h>

#include "vp6enc/enc_kernels.h"

namespace qdx {
namespace {

// Butterflies of the 8-point Hadamard transform across eight registers (lane-wise), inlined
// and unrolled so that the rows stay in registers.
[[gnu::always_inline]] inline void hadamard8(__m128i* v) {
#pragma GCC unroll 4
  for (int len = 1; len < 8; len <<= 1)
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2 * len)
#pragma GCC unroll 4
      for (int k = j; k < j + len; ++k) {
        const __m128i x = v[k], y = v[k + len];
        v[k] = _mm_add_epi16(x, y);
        v[k + len] = _mm_sub_epi16(x, y);
      }
}

[[gnu::always_inline]] inline void transpose8(__m128i* v) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

uint32_t enc_sad_sse2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                      int32_t h) {
  if (w != 16 && w != 8) return enc_sad_c(a, as, b, bs, w, h);
  __m128i acc = _mm_setzero_si128();
  for (int32_t r = 0; r < h; ++r, a += as, b += bs) {
    const __m128i x = w == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a))
                              : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i y = w == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))
                              : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

uint32_t enc_satd8_sse2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  // Differences stay within 16 bits through both passes (at most 64 x 255).
  __m128i v[8];
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * as));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * bs));
    v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
  }
  hadamard8(v);
  transpose8(v);
  hadamard8(v);
  __m128i acc = zero;
  const __m128i ones = _mm_set1_epi16(1);
  for (const __m128i& x : v) {
    const __m128i sign = _mm_srai_epi16(x, 15);
    const __m128i mag = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(mag, ones));
  }
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
  return (static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) + 2) >> 2;
}

}  // namespace qdx
