// Forward 8x8 transform matched to the decoder's inverse transform scale.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

// basis[k][n] = c(k) cos((2n + 1) k pi / 16), orthonormal, times 2 per axis (the factor 4 of
// the decoder's scale spread over both passes).
struct Basis {
  float m[8][8];
  float t[8][8];  // transposed
  Basis() {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n) {
        const double c = k == 0 ? std::sqrt(1.0 / 8.0) : std::sqrt(2.0 / 8.0);
        m[k][n] = static_cast<float>(2.0 * c * std::cos((2 * n + 1) * k * pi / 16.0));
        t[n][k] = m[k][n];
      }
  }
};
const Basis kBasis;

}  // namespace

void enc_fdct(const int16_t* residual, float* out) {
#if defined(__SSE2__)
  // F = B X B^T: each output row is a sum of basis-weighted input rows, eight lanes wide.
  float t[64];
  for (int r = 0; r < 8; ++r) {  // T = X B^T: row r of T = sum over n of x[r][n] B^T[n]
    __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r));
    const __m128i sign = _mm_srai_epi16(raw, 15);
    const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, sign));
    const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(raw, sign));
    alignas(16) float x[8];
    _mm_store_ps(x, lo);
    _mm_store_ps(x + 4, hi);
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (int n = 0; n < 8; ++n) {
      const __m128 v = _mm_set1_ps(x[n]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(v, _mm_loadu_ps(kBasis.t[n])));
      a1 = _mm_add_ps(a1, _mm_mul_ps(v, _mm_loadu_ps(kBasis.t[n] + 4)));
    }
    _mm_storeu_ps(t + 8 * r, a0);
    _mm_storeu_ps(t + 8 * r + 4, a1);
  }
  for (int k = 0; k < 8; ++k) {  // F = B T: row k of F = sum over n of B[k][n] T[n]
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    for (int n = 0; n < 8; ++n) {
      const __m128 v = _mm_set1_ps(kBasis.m[k][n]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(v, _mm_loadu_ps(t + 8 * n)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(v, _mm_loadu_ps(t + 8 * n + 4)));
    }
    _mm_storeu_ps(out + 8 * k, a0);
    _mm_storeu_ps(out + 8 * k + 4, a1);
  }
#else
  float rows[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      float s = 0.0f;
      for (int n = 0; n < 8; ++n) s += kBasis.m[k][n] * static_cast<float>(residual[r * 8 + n]);
      rows[r * 8 + k] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 8; ++k) {
      float s = 0.0f;
      for (int n = 0; n < 8; ++n) s += kBasis.m[k][n] * rows[n * 8 + c];
      out[k * 8 + c] = s;
    }
#endif
}

}  // namespace qdx
