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

}  // namespace qdx
