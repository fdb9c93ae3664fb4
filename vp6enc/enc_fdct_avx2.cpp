// AVX2 version of the forward 8x8 transform: the scalar version's products and sums, a whole
// row of eight lanes at a time (products and sums kept apart, as the scalar version rounds).
#include <immintrin.h>

#include "vp6enc/enc_kernels.h"

namespace qdx {

void enc_fdct_avx2(const int16_t* residual, float* out) {
  const EncFdctBasis& b = enc_fdct_basis();
  __m256 bt[8];
#pragma GCC unroll 8
  for (int n = 0; n < 8; ++n) bt[n] = _mm256_loadu_ps(b.t[n]);
  alignas(32) float x[64];
#pragma GCC unroll 8
  for (int r = 0; r < 8; r += 2) {
    const __m256i raw =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r)));
    const __m256i raw2 = _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r + 8)));
    _mm256_store_ps(x + 8 * r, _mm256_cvtepi32_ps(raw));
    _mm256_store_ps(x + 8 * r + 8, _mm256_cvtepi32_ps(raw2));
  }
  // T = X B^T: row r of T = sum over n of x[r][n] B^T[n].
  __m256 t[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    __m256 a = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n)
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(x + 8 * r + n), bt[n]));
    t[r] = a;
  }
  // F = B T: row k of F = sum over n of B[k][n] T[n].
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    __m256 a = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n)
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(&b.m[k][n]), t[n]));
    _mm256_storeu_ps(out + 8 * k, a);
  }
}

namespace {

// Eight 8-point butterflies side by side, lane by lane the scalar version's sums and products
// in its order.
[[gnu::always_inline]] inline void butterfly8x8(const __m256* x, __m256* y) {
  const __m256 c1 = _mm256_set1_ps(kEncButterflyCos[1]), c2 = _mm256_set1_ps(kEncButterflyCos[2]),
               c3 = _mm256_set1_ps(kEncButterflyCos[3]), c4 = _mm256_set1_ps(kEncButterflyCos[4]),
               c5 = _mm256_set1_ps(kEncButterflyCos[5]), c6 = _mm256_set1_ps(kEncButterflyCos[6]),
               c7 = _mm256_set1_ps(kEncButterflyCos[7]);
  const __m256 s07 = _mm256_add_ps(x[0], x[7]), d07 = _mm256_sub_ps(x[0], x[7]);
  const __m256 s16 = _mm256_add_ps(x[1], x[6]), d16 = _mm256_sub_ps(x[1], x[6]);
  const __m256 s25 = _mm256_add_ps(x[2], x[5]), d25 = _mm256_sub_ps(x[2], x[5]);
  const __m256 s34 = _mm256_add_ps(x[3], x[4]), d34 = _mm256_sub_ps(x[3], x[4]);
  const __m256 a0 = _mm256_add_ps(s07, s34), a3 = _mm256_sub_ps(s07, s34);
  const __m256 a1 = _mm256_add_ps(s16, s25), a2 = _mm256_sub_ps(s16, s25);
  y[0] = _mm256_mul_ps(c4, _mm256_add_ps(a0, a1));
  y[4] = _mm256_mul_ps(c4, _mm256_sub_ps(a0, a1));
  y[2] = _mm256_add_ps(_mm256_mul_ps(c2, a3), _mm256_mul_ps(c6, a2));
  y[6] = _mm256_sub_ps(_mm256_mul_ps(c6, a3), _mm256_mul_ps(c2, a2));
  y[1] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c1, d07), _mm256_mul_ps(c3, d16)),
                                     _mm256_mul_ps(c5, d25)),
                       _mm256_mul_ps(c7, d34));
  y[3] = _mm256_sub_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(c3, d07), _mm256_mul_ps(c7, d16)),
                                     _mm256_mul_ps(c1, d25)),
                       _mm256_mul_ps(c5, d34));
  y[5] = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(c5, d07), _mm256_mul_ps(c1, d16)),
                                     _mm256_mul_ps(c7, d25)),
                       _mm256_mul_ps(c3, d34));
  y[7] = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(c7, d07), _mm256_mul_ps(c5, d16)),
                                     _mm256_mul_ps(c3, d25)),
                       _mm256_mul_ps(c1, d34));
}

// The 8x8 block whose row r is v[r], transposed in place.
[[gnu::always_inline]] inline void transpose8x8(__m256* v) {
  const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
  const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
  const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
  const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

}  // namespace

void enc_fdct_butterfly_avx2(const int16_t* residual, float* out) {
  __m256 x[8], y[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r)
    x[r] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r))));
  // The row transforms as column transforms of the transpose, then back for the columns.
  transpose8x8(x);
  butterfly8x8(x, y);
  transpose8x8(y);
  butterfly8x8(y, x);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out + 8 * k, x[k]);
}

}  // namespace qdx
