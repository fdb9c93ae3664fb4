// SSE2 version of the forward 8x8 transform: the scalar version's products and sums, four
// lanes at a time.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "vp6enc/enc_fdct_butterfly.h"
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

namespace {

// Four float lanes.
struct Sse2Lanes {
  using V = __m128;
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V set1(float v) { return _mm_set1_ps(v); }
};

// An 8x8 block held as lo[r] (columns 0..3 of row r) and hi[r] (columns 4..7), transposed
// into the same form.
[[gnu::always_inline]] inline void transpose8x8(const __m128* lo, const __m128* hi, __m128* tlo,
                                                __m128* thi) {
  for (int br = 0; br < 2; ++br)    // row block: rows 4 br .. 4 br + 3
    for (int bc = 0; bc < 2; ++bc) {  // column block: columns 4 bc .. 4 bc + 3
      const __m128* src = bc == 0 ? lo : hi;
      __m128 r0 = src[4 * br], r1 = src[4 * br + 1], r2 = src[4 * br + 2], r3 = src[4 * br + 3];
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      // Column 4 bc + i of the block becomes row 4 bc + i, its columns 4 br ..
      __m128* dst = br == 0 ? tlo : thi;
      dst[4 * bc] = r0;
      dst[4 * bc + 1] = r1;
      dst[4 * bc + 2] = r2;
      dst[4 * bc + 3] = r3;
    }
}

}  // namespace

void enc_fdct_butterfly_sse2(const int16_t* residual, float* out) {
  __m128 lo[8], hi[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r));
    const __m128i sign = _mm_srai_epi16(raw, 15);
    lo[r] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, sign));
    hi[r] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(raw, sign));
  }
  // The row transforms as column transforms of the transpose, then back for the columns.
  __m128 tlo[8], thi[8], ylo[8], yhi[8];
  transpose8x8(lo, hi, tlo, thi);
  enc_butterfly8<Sse2Lanes>(tlo, ylo, 1);  // rows 0..3, by output index
  enc_butterfly8<Sse2Lanes>(thi, yhi, 1);  // rows 4..7
  transpose8x8(ylo, yhi, lo, hi);
  enc_butterfly8<Sse2Lanes>(lo, ylo, 1);
  enc_butterfly8<Sse2Lanes>(hi, yhi, 1);
  for (int k = 0; k < 8; ++k) {
    _mm_storeu_ps(out + 8 * k, ylo[k]);
    _mm_storeu_ps(out + 8 * k + 4, yhi[k]);
  }
}

}  // namespace qdx
