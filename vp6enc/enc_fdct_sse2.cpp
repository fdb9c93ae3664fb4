// SSE2 version of the forward 8x8 transform: the scalar version's products and sums, four
// lanes at a time.
#include <emmintrin.h>
#include <xmmintrin.h>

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

// Four 8-point butterflies side by side, lane by lane the scalar version's sums and products
// in its order.
[[gnu::always_inline]] inline void butterfly8x4(const __m128* x, __m128* y) {
  const __m128 c1 = _mm_set1_ps(kEncButterflyCos[1]), c2 = _mm_set1_ps(kEncButterflyCos[2]),
               c3 = _mm_set1_ps(kEncButterflyCos[3]), c4 = _mm_set1_ps(kEncButterflyCos[4]),
               c5 = _mm_set1_ps(kEncButterflyCos[5]), c6 = _mm_set1_ps(kEncButterflyCos[6]),
               c7 = _mm_set1_ps(kEncButterflyCos[7]);
  const __m128 s07 = _mm_add_ps(x[0], x[7]), d07 = _mm_sub_ps(x[0], x[7]);
  const __m128 s16 = _mm_add_ps(x[1], x[6]), d16 = _mm_sub_ps(x[1], x[6]);
  const __m128 s25 = _mm_add_ps(x[2], x[5]), d25 = _mm_sub_ps(x[2], x[5]);
  const __m128 s34 = _mm_add_ps(x[3], x[4]), d34 = _mm_sub_ps(x[3], x[4]);
  const __m128 a0 = _mm_add_ps(s07, s34), a3 = _mm_sub_ps(s07, s34);
  const __m128 a1 = _mm_add_ps(s16, s25), a2 = _mm_sub_ps(s16, s25);
  y[0] = _mm_mul_ps(c4, _mm_add_ps(a0, a1));
  y[4] = _mm_mul_ps(c4, _mm_sub_ps(a0, a1));
  y[2] = _mm_add_ps(_mm_mul_ps(c2, a3), _mm_mul_ps(c6, a2));
  y[6] = _mm_sub_ps(_mm_mul_ps(c6, a3), _mm_mul_ps(c2, a2));
  y[1] = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(c1, d07), _mm_mul_ps(c3, d16)), _mm_mul_ps(c5, d25)),
      _mm_mul_ps(c7, d34));
  y[3] = _mm_sub_ps(
      _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(c3, d07), _mm_mul_ps(c7, d16)), _mm_mul_ps(c1, d25)),
      _mm_mul_ps(c5, d34));
  y[5] = _mm_add_ps(
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(c5, d07), _mm_mul_ps(c1, d16)), _mm_mul_ps(c7, d25)),
      _mm_mul_ps(c3, d34));
  y[7] = _mm_sub_ps(
      _mm_add_ps(_mm_sub_ps(_mm_mul_ps(c7, d07), _mm_mul_ps(c5, d16)), _mm_mul_ps(c3, d25)),
      _mm_mul_ps(c1, d34));
}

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
  butterfly8x4(tlo, ylo);  // rows 0..3, by output index
  butterfly8x4(thi, yhi);  // rows 4..7
  transpose8x8(ylo, yhi, lo, hi);
  butterfly8x4(lo, ylo);
  butterfly8x4(hi, yhi);
  for (int k = 0; k < 8; ++k) {
    _mm_storeu_ps(out + 8 * k, ylo[k]);
    _mm_storeu_ps(out + 8 * k + 4, yhi[k]);
  }
}

}  // namespace qdx
