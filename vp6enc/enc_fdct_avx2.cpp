// AVX2 version of the forward 8x8 transform: the scalar version's products and sums, a whole
// row of eight lanes at a time (products and sums kept apart, as the scalar version rounds).
#include <immintrin.h>

#include "vp6enc/enc_fdct_butterfly.h"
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

// Eight float lanes.
struct Avx2Lanes {
  using V = __m256;
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V set1(float v) { return _mm256_set1_ps(v); }
};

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
  enc_butterfly8<Avx2Lanes>(x, y, 1);
  transpose8x8(y);
  enc_butterfly8<Avx2Lanes>(y, x, 1);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out + 8 * k, x[k]);
}

}  // namespace qdx
