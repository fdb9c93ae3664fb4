// SSE2 version of the quantiser: the scalar version's division, rounding and limits four
// coefficients at a time, then the zigzag order.
#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "vp6/syntax.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {
namespace {

// Raster index to zigzag position, the inverse of kZigzagToRaster.
struct RasterToZigzag {
  uint8_t at[64];
  RasterToZigzag() : at{} {
    for (int i = 0; i < 64; ++i) at[kZigzagToRaster[i]] = static_cast<uint8_t>(i);
  }
};

}  // namespace

int32_t enc_quantize_sse2(const float* transformed, int32_t quantizer, float dc_rounding,
                          float deadzone, int16_t* coeffs) {
  const int32_t ac = 4 * kDequantAcBase[quantizer];
  const int32_t dc = 4 * kDequantDcBase[quantizer];
  const int32_t ac_limit = 32767 / ac < 2114 ? 32767 / ac : 2114;
  const int32_t dc_limit = 32767 / dc < 2114 ? 32767 / dc : 2114;
  const __m128 ac_factor = _mm_set1_ps(static_cast<float>(ac));
  const __m128 ac_round = _mm_set1_ps(deadzone);
  const __m128 ac_lim = _mm_set1_ps(static_cast<float>(ac_limit));
  // Raster position 0 is the DC (zigzag position 0).
  const __m128 dc_factor = _mm_setr_ps(static_cast<float>(dc), static_cast<float>(ac),
                                       static_cast<float>(ac), static_cast<float>(ac));
  const __m128 dc_round = _mm_setr_ps(dc_rounding, deadzone, deadzone, deadzone);
  const __m128 dc_lim = _mm_setr_ps(static_cast<float>(dc_limit), static_cast<float>(ac_limit),
                                    static_cast<float>(ac_limit), static_cast<float>(ac_limit));
  const __m128 sign_mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
  // Four levels: the magnitude truncated toward zero, at most the limit (a whole number, so
  // limiting before the truncation gives the same), with the value's sign (truncation is
  // symmetric; a -0 truncates to 0).
  const auto four = [&](int i, __m128 factor, __m128 round, __m128 lim) {
    const __m128 x = _mm_div_ps(_mm_loadu_ps(transformed + i), factor);
    const __m128 mag = _mm_min_ps(_mm_add_ps(_mm_andnot_ps(sign_mask, x), round), lim);
    return _mm_cvttps_epi32(_mm_or_ps(mag, _mm_and_ps(x, sign_mask)));
  };
  alignas(16) int16_t levels[64];
  uint64_t nonzero_at = 0;  // bit r: raster position r has a nonzero level
  for (int i = 0; i < 64; i += 8) {
    const __m128i lo = i == 0 ? four(0, dc_factor, dc_round, dc_lim)
                              : four(i, ac_factor, ac_round, ac_lim);
    const __m128i eight = _mm_packs_epi32(lo, four(i + 4, ac_factor, ac_round, ac_lim));
    _mm_store_si128(reinterpret_cast<__m128i*>(levels + i), eight);
    const __m128i zero = _mm_cmpeq_epi16(eight, _mm_setzero_si128());
    const auto zero_bits =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(zero, zero))) & 0xFFu;
    nonzero_at |= static_cast<uint64_t>(~zero_bits & 0xFFu) << i;
  }
  // Most levels are zero: clear them all, then place the others by zigzag position.
  static const RasterToZigzag kToZigzag;
  std::memset(coeffs, 0, 64 * sizeof coeffs[0]);
  const auto nonzero = static_cast<int32_t>(std::popcount(nonzero_at));
  for (uint64_t m = nonzero_at; m != 0; m &= m - 1) {
    const int r = std::countr_zero(m);
    coeffs[kToZigzag.at[r]] = levels[r];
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
