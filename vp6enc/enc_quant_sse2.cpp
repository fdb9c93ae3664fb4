// SSE2 version of the quantiser: the scalar version's division, rounding and limits four
// coefficients at a time, then the zigzag order.
#include <emmintrin.h>

#include "vp6/syntax.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {

int32_t enc_quantize_sse2(const float* transformed, int32_t quantizer, float dc_rounding,
                          float deadzone, int16_t* coeffs) {
  const int32_t ac = 4 * kDequantAcBase[quantizer];
  const int32_t dc = 4 * kDequantDcBase[quantizer];
  const int32_t ac_limit = 32767 / ac < 2114 ? 32767 / ac : 2114;
  const int32_t dc_limit = 32767 / dc < 2114 ? 32767 / dc : 2114;
  const __m128 ac_factor = _mm_set1_ps(static_cast<float>(ac));
  const __m128 ac_round = _mm_set1_ps(deadzone);
  const __m128i ac_lim = _mm_set1_epi32(ac_limit);
  // Raster position 0 is the DC (zigzag position 0).
  const __m128 dc_factor = _mm_setr_ps(static_cast<float>(dc), static_cast<float>(ac),
                                       static_cast<float>(ac), static_cast<float>(ac));
  const __m128 dc_round = _mm_setr_ps(dc_rounding, deadzone, deadzone, deadzone);
  const __m128i dc_lim = _mm_setr_epi32(dc_limit, ac_limit, ac_limit, ac_limit);
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  alignas(16) int32_t levels[64];
  for (int i = 0; i < 64; i += 4) {
    const __m128 x = _mm_div_ps(_mm_loadu_ps(transformed + i), i == 0 ? dc_factor : ac_factor);
    const __m128 mag = _mm_add_ps(_mm_and_ps(x, abs_mask), i == 0 ? dc_round : ac_round);
    __m128i level = _mm_cvttps_epi32(mag);
    const __m128i lim = i == 0 ? dc_lim : ac_lim;
    const __m128i over = _mm_cmpgt_epi32(level, lim);
    level = _mm_or_si128(_mm_and_si128(over, lim), _mm_andnot_si128(over, level));
    // Negative where x < 0: (level ^ m) - m with m all ones.
    const __m128i neg = _mm_castps_si128(_mm_cmplt_ps(x, _mm_setzero_ps()));
    level = _mm_sub_epi32(_mm_xor_si128(level, neg), neg);
    _mm_store_si128(reinterpret_cast<__m128i*>(levels + i), level);
  }
  int32_t nonzero = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t level = levels[kZigzagToRaster[i]];
    coeffs[i] = static_cast<int16_t>(level);
    nonzero += level != 0;
  }
  return nonzero;
}

uint64_t enc_at_least_sse2(const float* t, float threshold) {
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 th = _mm_set1_ps(threshold);
  uint64_t mask = 0;
  for (int r = 0; r < 64; r += 4) {
    const __m128 m = _mm_cmpge_ps(_mm_and_ps(_mm_loadu_ps(t + r), abs_mask), th);
    mask |= static_cast<uint64_t>(_mm_movemask_ps(m)) << r;
  }
  return mask;
}

}  // namespace qdx
