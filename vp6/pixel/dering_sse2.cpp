// SSE2 versions of the deringing passes: one block row of eight samples at a time, products
// summed in 32 bits.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/intops.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

inline __m128i load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

inline __m128i abs_diff16(__m128i a, __m128i b) {
  return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

struct WeightParams {
  __m128i far;       // M + 96
  __m128i negative;  // N
  __m128i base;      // M + 32
  __m128i cap;
  bool weak;
};

inline __m128i weight(__m128i nb, __m128i p, const WeightParams& w) {
  __m128i e = abs_diff16(nb, p);
  if (w.weak) e = _mm_min_epi16(_mm_add_epi16(e, e), _mm_set1_epi16(255));
  __m128i t = _mm_max_epi16(_mm_sub_epi16(w.base, e), _mm_setzero_si128());
  t = _mm_min_epi16(t, w.cap);
  const __m128i is_far = _mm_cmpgt_epi16(e, w.far);
  return _mm_or_si128(_mm_and_si128(is_far, w.negative), _mm_andnot_si128(is_far, t));
}

void dering_pass_sse2(const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier, bool weak) {
  const ptrdiff_t s = stride;
  const int32_t qi = clamp(q, 0, 63);
  const int32_t m = modifier[qi];
  const int32_t three_m = 3 * m;
  const int32_t cap = weak ? (three_m < 24 ? three_m : 24) : (three_m < 32 ? three_m : 32);
  const WeightParams wp{_mm_set1_epi16(static_cast<int16_t>(m + 96)),
                        _mm_set1_epi16(static_cast<int16_t>(kDeringNegative[qi])),
                        _mm_set1_epi16(static_cast<int16_t>(m + 32)),
                        _mm_set1_epi16(static_cast<int16_t>(cap)), weak};

  // Rows -1 .. 8 of the block's columns, and the columns left and right of rows 0 .. 7, all
  // as they were before the pass.
  __m128i centre[10], left[8], right[8];
  for (int r = 0; r < 10; ++r) centre[r] = load8(src + (r - 1) * s);
  for (int r = 0; r < 8; ++r) {
    left[r] = load8(src + r * s - 1);
    right[r] = load8(src + r * s + 1);
  }

  const __m128i k128 = _mm_set1_epi16(128);
  __m128i up = centre[0];
  for (int r = 0; r < 8; ++r) {
    const __m128i p = centre[r + 1];
    const __m128i wu = weight(centre[r], p, wp);
    const __m128i wd = weight(centre[r + 2], p, wp);
    const __m128i wl = weight(left[r], p, wp);
    const __m128i wr = weight(right[r], p, wp);
    const __m128i wc =
        _mm_sub_epi16(k128, _mm_add_epi16(_mm_add_epi16(wu, wd), _mm_add_epi16(wl, wr)));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i k64 = _mm_set1_epi16(64);
    __m128i sum[2];
    for (int h = 0; h < 2; ++h) {
      const auto half = [h](__m128i a, __m128i b) {
        return h == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
      };
      __m128i acc = _mm_madd_epi16(half(wu, wd), half(up, centre[r + 2]));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(half(wl, wr), half(left[r], right[r])));
      // wC x P + 64 x 1: the rounding term rides in the last pair.
      acc = _mm_add_epi32(acc, _mm_madd_epi16(half(wc, k64), half(p, ones)));
      sum[h] = _mm_srai_epi32(acc, 7);
    }
    const __m128i row = _mm_packs_epi32(sum[0], sum[1]);
    const __m128i bytes = _mm_packus_epi16(row, row);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * s), bytes);
    up = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  }
}

}  // namespace

void dering_strong_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                        const int32_t* modifier) {
  dering_pass_sse2(src, dst, stride, q, modifier, false);
}

void dering_weak_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  dering_pass_sse2(src, dst, stride, q, modifier, true);
}

}  // namespace qdx
