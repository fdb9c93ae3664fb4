// SSE2 version of the forward 8x8 transform: the scalar version's products and sums, four
// lanes at a time.
#include <emmintrin.h>

#include "vp6enc/enc_kernels.h"

namespace qdx {

void enc_fdct_sse2(const int16_t* residual, float* out) {
  const EncFdctBasis& b = enc_fdct_basis();
  // F = B X B^T: each output row is a sum of basis-weighted input rows, eight lanes wide.
  float t[64];
  for (int r = 0; r < 8; ++r) {  // T = X B^T: row r of T = sum over n of x[r][n] B^T[n]
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r));
    const __m128i sign = _mm_srai_epi16(raw, 15);
    const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, sign));
    const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(raw, sign));
    alignas(16) float x[8];
    _mm_store_ps(x, lo);
    _mm_store_ps(x + 4, hi);
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (int n = 0; n < 8; ++n) {
      const __m128 v = _mm_set1_ps(x[n]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(v, _mm_loadu_ps(b.t[n])));
      a1 = _mm_add_ps(a1, _mm_mul_ps(v, _mm_loadu_ps(b.t[n] + 4)));
    }
    _mm_storeu_ps(t + 8 * r, a0);
    _mm_storeu_ps(t + 8 * r + 4, a1);
  }
  for (int k = 0; k < 8; ++k) {  // F = B T: row k of F = sum over n of B[k][n] T[n]
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (int n = 0; n < 8; ++n) {
      const __m128 v = _mm_set1_ps(b.m[k][n]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(v, _mm_loadu_ps(t + 8 * n)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(v, _mm_loadu_ps(t + 8 * n + 4)));
    }
    _mm_storeu_ps(out + 8 * k, a0);
    _mm_storeu_ps(out + 8 * k + 4, a1);
  }
}

}  // namespace qdx
