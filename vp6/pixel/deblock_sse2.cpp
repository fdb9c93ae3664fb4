// SSE2 versions of the strong strip filter: eight lines at once in 16-bit lanes.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/deblock.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

inline __m128i abs_diff16(__m128i a, __m128i b) {
  return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

inline __m128i load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

inline int32_t lane_sum16(__m128i v) {
  const __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
  const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  const __m128i u = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1));
  return _mm_cvtsi128_si32(u);
}

// The strong filter on eight lines: p[0..9] hold P(-5) .. P(4) of each lane. out[0..7] get
// P(-4) .. P(3) after filtering; sl and sr the side sums. tent(v, L) is computed, not looked up.
inline void strong_lines(const __m128i* p, __m128i threshold, __m128i step_limit, __m128i limit,
                         __m128i* out, __m128i* sl, __m128i* sr) {
  const __m128i max_sum = _mm_set1_epi16(255);
  __m128i l = abs_diff16(p[1], p[0]);
  l = _mm_add_epi16(l, abs_diff16(p[2], p[1]));
  l = _mm_add_epi16(l, abs_diff16(p[3], p[2]));
  l = _mm_add_epi16(l, abs_diff16(p[4], p[3]));
  __m128i r = abs_diff16(p[6], p[5]);
  r = _mm_add_epi16(r, abs_diff16(p[7], p[6]));
  r = _mm_add_epi16(r, abs_diff16(p[8], p[7]));
  r = _mm_add_epi16(r, abs_diff16(p[9], p[8]));
  l = _mm_min_epi16(l, max_sum);
  r = _mm_min_epi16(r, max_sum);
  *sl = l;
  *sr = r;
  const __m128i smooth =
      _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(threshold, l), _mm_cmpgt_epi16(threshold, r)),
                    _mm_cmpgt_epi16(step_limit, abs_diff16(p[5], p[4])));

  // Smoothing: sliding window of seven with the ends repeated, plus the centre.
  const __m128i four = _mm_set1_epi16(4);
  __m128i window =
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p[0], p[0]), p[0]),
                    _mm_add_epi16(_mm_add_epi16(p[1], p[2]), _mm_add_epi16(p[3], p[4])));
  __m128i smoothed[8];
  for (int k = 0; k < 8; ++k) {
    smoothed[k] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(window, p[k + 1]), four), 3);
    const __m128i leaving = p[k > 1 ? k - 2 : 0];
    const __m128i entering = p[k + 5 < 9 ? k + 5 : 9];
    window = _mm_add_epi16(window, _mm_sub_epi16(entering, leaving));
  }

  // Weak correction: v = (3 (P0 - P-1) + P-2 - P1 + 4) >> 3, g = tent(v, L).
  const __m128i step = _mm_sub_epi16(p[5], p[4]);
  __m128i v =
      _mm_add_epi16(_mm_add_epi16(step, _mm_add_epi16(step, step)), _mm_sub_epi16(p[3], p[6]));
  v = _mm_srai_epi16(_mm_add_epi16(v, four), 3);
  const __m128i sign = _mm_srai_epi16(v, 15);
  const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
  const __m128i d = _mm_sub_epi16(limit, a);
  const __m128i ds = _mm_srai_epi16(d, 15);
  const __m128i ad = _mm_sub_epi16(_mm_xor_si128(d, ds), ds);
  const __m128i m = _mm_max_epi16(_mm_sub_epi16(limit, ad), _mm_setzero_si128());
  const __m128i g = _mm_sub_epi16(_mm_xor_si128(m, sign), sign);
  const __m128i zero = _mm_setzero_si128();
  const __m128i max_px = _mm_set1_epi16(255);
  const __m128i wm1 = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(p[4], g), zero), max_px);
  const __m128i w0 = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(p[5], g), zero), max_px);

  for (int k = 0; k < 8; ++k) {
    const __m128i weak = k == 3 ? wm1 : (k == 4 ? w0 : p[k + 1]);
    out[k] = _mm_or_si128(_mm_and_si128(smooth, smoothed[k]), _mm_andnot_si128(smooth, weak));
  }
}

// Transposes eight vectors of eight 16-bit lanes.
inline void transpose8x8(const __m128i* in, __m128i* out) {
  const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]);
  const __m128i a1 = _mm_unpackhi_epi16(in[0], in[1]);
  const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]);
  const __m128i a3 = _mm_unpackhi_epi16(in[2], in[3]);
  const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]);
  const __m128i a5 = _mm_unpackhi_epi16(in[4], in[5]);
  const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]);
  const __m128i a7 = _mm_unpackhi_epi16(in[6], in[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  out[0] = _mm_unpacklo_epi64(b0, b4);
  out[1] = _mm_unpackhi_epi64(b0, b4);
  out[2] = _mm_unpacklo_epi64(b1, b5);
  out[3] = _mm_unpackhi_epi64(b1, b5);
  out[4] = _mm_unpacklo_epi64(b2, b6);
  out[5] = _mm_unpackhi_epi64(b2, b6);
  out[6] = _mm_unpacklo_epi64(b3, b7);
  out[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

void deblock_strip_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const __m128i threshold = _mm_set1_epi16(static_cast<int16_t>((3 * f) >> 2));
  const __m128i step_limit = _mm_set1_epi16(static_cast<int16_t>(f));
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(kDeblockLimit[state->quant]));
  const ptrdiff_t s = stride;
  int32_t* above = state->activity + first_activity;
  int32_t* below = above + blocks;
  __m128i p[10], out[8], sl, sr;
  for (int32_t k = 0; k < blocks; ++k) {
    // Horizontal edge: the lanes are the block's eight columns.
    const uint8_t* col = src + 8 * k;
    for (int i = 0; i < 10; ++i) p[i] = load8(col + (i - 5) * s);
    strong_lines(p, threshold, step_limit, limit, out, &sl, &sr);
    uint8_t* o = dst + 8 * k;
    for (int i = 0; i < 8; ++i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o + (i - 4) * s),
                       _mm_packus_epi16(out[i], out[i]));
    }
    above[k] += lane_sum16(sl);
    below[k] += lane_sum16(sr);
    if (k == 0) continue;

    // Vertical edge of the strip above: the lanes are its eight rows, read as columns
    // 8k - 8 .. 8k + 7 and transposed.
    __m128i left[8], right[8], lt[8], rt[8];
    uint8_t* base = dst - 8 * s + 8 * k;
    for (int r = 0; r < 8; ++r) {
      left[r] = load8(base + r * s - 8);
      right[r] = load8(base + r * s);
    }
    transpose8x8(left, lt);
    transpose8x8(right, rt);
    for (int i = 0; i < 5; ++i) p[i] = lt[i + 3];  // columns 8k - 5 .. 8k - 1
    for (int i = 0; i < 5; ++i) p[i + 5] = rt[i];  // columns 8k .. 8k + 4
    strong_lines(p, threshold, step_limit, limit, out, &sl, &sr);
    __m128i rows[8];
    transpose8x8(out, rows);
    for (int r = 0; r < 8; ++r) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(base + r * s - 4),
                       _mm_packus_epi16(rows[r], rows[r]));
    }
    above[k - 1] += lane_sum16(sl);
    above[k] += lane_sum16(sr);
  }
}

}  // namespace qdx
