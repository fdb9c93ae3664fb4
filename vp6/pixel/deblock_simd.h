// Building blocks of the SSE2 strong deblocking filters on sixteen byte lanes, shared by the
// SSE2 and the AVX2 strip filters. Each of those files compiles them with its own instruction
// set, so everything here has internal linkage; include this only from *_sse2.cpp and
// *_avx2.cpp files.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx::deblock_simd {

static inline __m128i abs_diff8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

static inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
static inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The filter's constants for one quantiser. A threshold t is tested as subs(sum, t - 1) == 0,
// so t = 0 (nothing smooths) is kept apart.
struct StrongParams {
  __m128i t_minus_1;  // bytes
  __m128i f_minus_1;  // bytes
  __m128i limit;      // 16-bit L of the tent
  bool can_smooth;    // t > 0 and f > 0
  bool can_correct;   // L > 0: the tent is not all zero
};

static inline StrongParams strong_params(int32_t t, int32_t f, int32_t limit) {
  const auto byte = [](int32_t v) {
    return _mm_set1_epi8(static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
  };
  return {byte(t - 1), byte(f - 1), _mm_set1_epi16(static_cast<int16_t>(limit)), t > 0 && f > 0,
          limit > 0};
}

// P(-1) + g and P(0) - g with g = tent(v, L), v = (3 (P0 - P-1) + P-2 - P1 + 4) >> 3, on
// eight 16-bit lanes; pm2 .. p1 are P(-2) .. P(1).
static inline void correct_half(__m128i pm2, __m128i pm1, __m128i p0, __m128i p1, __m128i limit,
                                __m128i* out_m1, __m128i* out_0) {
  const __m128i step = _mm_sub_epi16(p0, pm1);
  __m128i v = _mm_add_epi16(_mm_add_epi16(step, _mm_add_epi16(step, step)), _mm_sub_epi16(pm2, p1));
  v = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(4)), 3);
  const __m128i sign = _mm_srai_epi16(v, 15);
  const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
  const __m128i d = _mm_sub_epi16(limit, a);
  const __m128i ds = _mm_srai_epi16(d, 15);
  const __m128i ad = _mm_sub_epi16(_mm_xor_si128(d, ds), ds);
  const __m128i m = _mm_max_epi16(_mm_sub_epi16(limit, ad), _mm_setzero_si128());
  const __m128i g = _mm_sub_epi16(_mm_xor_si128(m, sign), sign);
  *out_m1 = _mm_add_epi16(pm1, g);
  *out_0 = _mm_sub_epi16(p0, g);
}

// The eight smoothed outputs of eight 16-bit lanes: a window of seven with the ends repeated,
// plus the centre.
static inline void smooth_half(const __m128i* p, __m128i* out) {
  const __m128i four = _mm_set1_epi16(4);
  __m128i window =
      _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p[0], p[0]), p[0]),
                    _mm_add_epi16(_mm_add_epi16(p[1], p[2]), _mm_add_epi16(p[3], p[4])));
#pragma GCC unroll 10
  for (int k = 0; k < 8; ++k) {
    out[k] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(window, p[k + 1]), four), 3);
    if (k == 7) break;
    const __m128i leaving = p[k > 1 ? k - 2 : 0];
    const __m128i entering = p[k + 5 < 9 ? k + 5 : 9];
    window = _mm_add_epi16(window, _mm_sub_epi16(entering, leaving));
  }
}

// The strong filter on the byte lanes of p[0..9] (P(-5) .. P(4) of each line). `valid` holds
// With kWide all sixteen lanes matter, else the low eight (the others are computed or not, as
// it falls). out[0..7] get P(-4) .. P(3); sl and sr the side sums (at most 255); the answer is the
// movemask of the lanes that smoothed.
template <bool kWide>
static inline __attribute__((always_inline)) int strong_lines(const __m128i* p,
                                                              const StrongParams& k, __m128i* out,
                                                              __m128i* sl, __m128i* sr) {
  constexpr int valid = kWide ? 0xFFFF : 0xFF;
  const __m128i zero = _mm_setzero_si128();
  *sl = _mm_adds_epu8(_mm_adds_epu8(abs_diff8(p[1], p[0]), abs_diff8(p[2], p[1])),
                      _mm_adds_epu8(abs_diff8(p[3], p[2]), abs_diff8(p[4], p[3])));
  *sr = _mm_adds_epu8(_mm_adds_epu8(abs_diff8(p[6], p[5]), abs_diff8(p[7], p[6])),
                      _mm_adds_epu8(abs_diff8(p[8], p[7]), abs_diff8(p[9], p[8])));
  __m128i smooth = zero;
  int mask = 0;
  if (k.can_smooth) {
    const __m128i over =
        _mm_or_si128(_mm_or_si128(_mm_subs_epu8(*sl, k.t_minus_1), _mm_subs_epu8(*sr, k.t_minus_1)),
                     _mm_subs_epu8(abs_diff8(p[5], p[4]), k.f_minus_1));
    smooth = _mm_cmpeq_epi8(over, zero);
    mask = _mm_movemask_epi8(smooth) & valid;
  }
#pragma GCC unroll 10
  for (int i = 0; i < 8; ++i) out[i] = p[i + 1];
  if (mask != valid && k.can_correct) {
    __m128i lo_m1, lo_0, hi_m1 = zero, hi_0 = zero;
    correct_half(_mm_unpacklo_epi8(p[3], zero), _mm_unpacklo_epi8(p[4], zero),
                 _mm_unpacklo_epi8(p[5], zero), _mm_unpacklo_epi8(p[6], zero), k.limit, &lo_m1,
                 &lo_0);
    if (kWide) {
      correct_half(_mm_unpackhi_epi8(p[3], zero), _mm_unpackhi_epi8(p[4], zero),
                   _mm_unpackhi_epi8(p[5], zero), _mm_unpackhi_epi8(p[6], zero), k.limit, &hi_m1,
                   &hi_0);
    }
    out[3] = _mm_packus_epi16(lo_m1, hi_m1);
    out[4] = _mm_packus_epi16(lo_0, hi_0);
  }
  if (mask != 0) {
    __m128i w[10], lo[8], hi[8];
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) w[i] = _mm_unpacklo_epi8(p[i], zero);
    smooth_half(w, lo);
    if (kWide) {
#pragma GCC unroll 10
      for (int i = 0; i < 10; ++i) w[i] = _mm_unpackhi_epi8(p[i], zero);
      smooth_half(w, hi);
    } else {
#pragma GCC unroll 10
      for (__m128i& h : hi) h = zero;
    }
    if (mask == valid) {
#pragma GCC unroll 10
      for (int i = 0; i < 8; ++i) out[i] = _mm_packus_epi16(lo[i], hi[i]);
    } else {
#pragma GCC unroll 10
      for (int i = 0; i < 8; ++i) {
        const __m128i s = _mm_packus_epi16(lo[i], hi[i]);
        out[i] = _mm_or_si128(_mm_and_si128(smooth, s), _mm_andnot_si128(smooth, out[i]));
      }
    }
  }
  return mask;
}

// Eight rows of sixteen bytes (columns c .. c + 15) into columns c + 3 .. c + 12, each the low
// eight bytes (rows 0 .. 7) of one vector.
static inline void rows_to_columns(const uint8_t* p, ptrdiff_t s, __m128i* col) {
  __m128i a[8], b[8];
#pragma GCC unroll 10
  for (int i = 0; i < 4; ++i) {
    const __m128i r0 = load16(p + 2 * i * s), r1 = load16(p + (2 * i + 1) * s);
    a[2 * i] = _mm_unpacklo_epi8(r0, r1);      // columns 0 .. 7 of rows 2i, 2i + 1
    a[2 * i + 1] = _mm_unpackhi_epi8(r0, r1);  // columns 8 .. 15
  }
// b[0..3]: rows 0 .. 3 of columns 0-3, 4-7, 8-11, 12-15; b[4..7]: rows 4 .. 7.
#pragma GCC unroll 10
  for (int h = 0; h < 2; ++h) {
    const __m128i* x = a + 4 * h;
    b[4 * h] = _mm_unpacklo_epi16(x[0], x[2]);
    b[4 * h + 1] = _mm_unpackhi_epi16(x[0], x[2]);
    b[4 * h + 2] = _mm_unpacklo_epi16(x[1], x[3]);
    b[4 * h + 3] = _mm_unpackhi_epi16(x[1], x[3]);
  }
  const __m128i c23 = _mm_unpackhi_epi32(b[0], b[4]);
  const __m128i c45 = _mm_unpacklo_epi32(b[1], b[5]);
  const __m128i c67 = _mm_unpackhi_epi32(b[1], b[5]);
  const __m128i c89 = _mm_unpacklo_epi32(b[2], b[6]);
  const __m128i c1011 = _mm_unpackhi_epi32(b[2], b[6]);
  const __m128i c1213 = _mm_unpacklo_epi32(b[3], b[7]);
  col[0] = _mm_unpackhi_epi64(c23, c23);
  col[1] = c45;
  col[2] = _mm_unpackhi_epi64(c45, c45);
  col[3] = c67;
  col[4] = _mm_unpackhi_epi64(c67, c67);
  col[5] = c89;
  col[6] = _mm_unpackhi_epi64(c89, c89);
  col[7] = c1011;
  col[8] = _mm_unpackhi_epi64(c1011, c1011);
  col[9] = c1213;
}

// Eight columns (the low eight bytes of each: rows 0 .. 7) back into eight rows of eight bytes.
static inline void columns_to_rows(const __m128i* c, __m128i* rows01, __m128i* rows23,
                                   __m128i* rows45, __m128i* rows67) {
  const __m128i t0 = _mm_unpacklo_epi8(c[0], c[1]);
  const __m128i t1 = _mm_unpacklo_epi8(c[2], c[3]);
  const __m128i t2 = _mm_unpacklo_epi8(c[4], c[5]);
  const __m128i t3 = _mm_unpacklo_epi8(c[6], c[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3);
  const __m128i u3 = _mm_unpackhi_epi16(t2, t3);
  *rows01 = _mm_unpacklo_epi32(u0, u2);
  *rows23 = _mm_unpackhi_epi32(u0, u2);
  *rows45 = _mm_unpacklo_epi32(u1, u3);
  *rows67 = _mm_unpackhi_epi32(u1, u3);
}

static inline void store_low(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
static inline void store_high(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(v, v));
}

// Sum of the low eight bytes of a (low 64 bits of the answer) and of b (high 64 bits).
static inline __m128i low_sums(__m128i a, __m128i b) {
  return _mm_sad_epu8(_mm_unpacklo_epi64(a, b), _mm_setzero_si128());
}

static inline void store_edge(uint8_t* o, ptrdiff_t s, const __m128i* out) {
  __m128i r01, r23, r45, r67;
  columns_to_rows(out, &r01, &r23, &r45, &r67);
  store_low(o, r01);
  store_high(o + s, r01);
  store_low(o + 2 * s, r23);
  store_high(o + 3 * s, r23);
  store_low(o + 4 * s, r45);
  store_high(o + 5 * s, r45);
  store_low(o + 6 * s, r67);
  store_high(o + 7 * s, r67);
}

// One vertical edge, read from and written to base (the strip's first row).
static inline __attribute__((always_inline)) void vertical_edge(uint8_t* base, ptrdiff_t s,
                                                                int32_t k,
                                                                const StrongParams& params,
                                                                int32_t* above) {
  __m128i p[10], out[8], sl, sr;
  rows_to_columns(base + 8 * k - 8, s, p);
  strong_lines<false>(p, params, out, &sl, &sr);
  store_edge(base + 8 * k - 4, s, out);
  const __m128i sums = low_sums(sl, sr);
  above[k - 1] += _mm_cvtsi128_si32(sums);
  above[k] += _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// The horizontal edges of blocks first_block .. blocks - 1 of strip d (src and dst at row 8d).
static inline void deblock_rows(PostprocState* state, const uint8_t* src, uint8_t* dst,
                                int32_t stride, int32_t first_block, int32_t blocks,
                                int32_t first_activity, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f) >> 2, f, kDeblockLimit[state->quant]);
  const ptrdiff_t s = stride;
  int32_t* above = state->activity + first_activity;
  int32_t* below = above + blocks;
  const __m128i zero = _mm_setzero_si128();
  __m128i p[10], out[8], sl, sr;
  // Two blocks at a time: the lanes are sixteen columns.
  for (int32_t k = first_block; k < blocks; k += 2) {
    const uint8_t* col = src + 8 * k;
    const bool pair = k + 1 < blocks;
    if (pair) {
#pragma GCC unroll 10
      for (int i = 0; i < 10; ++i) p[i] = load16(col + (i - 5) * s);
      strong_lines<true>(p, params, out, &sl, &sr);
    } else {
#pragma GCC unroll 10
      for (int i = 0; i < 10; ++i) p[i] = load8(col + (i - 5) * s);
      strong_lines<false>(p, params, out, &sl, &sr);
    }
    uint8_t* o = dst + 8 * k;
    const __m128i a = _mm_sad_epu8(sl, zero), b = _mm_sad_epu8(sr, zero);
    above[k] += _mm_cvtsi128_si32(a);
    below[k] += _mm_cvtsi128_si32(b);
    if (pair) {
#pragma GCC unroll 10
      for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (i - 4) * s), out[i]);
      above[k + 1] += _mm_cvtsi128_si32(_mm_srli_si128(a, 8));
      below[k + 1] += _mm_cvtsi128_si32(_mm_srli_si128(b, 8));
    } else {
#pragma GCC unroll 10
      for (int i = 0; i < 8; ++i) store_low(o + (i - 4) * s, out[i]);
    }
  }
}

// The vertical edges of the strip above (dst at row 8d).
static inline void deblock_columns(PostprocState* state, uint8_t* dst, int32_t stride,
                                   int32_t blocks, int32_t first_activity,
                                   const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f) >> 2, f, kDeblockLimit[state->quant]);
  const ptrdiff_t s = stride;
  int32_t* above = state->activity + first_activity;
  // Left to right (each edge reads a column the one before it wrote as its P(3)): the lanes
  // are the strip's eight rows.
  uint8_t* base = dst - 8 * s;
  for (int32_t k = 1; k < blocks; ++k) vertical_edge(base, s, k, params, above);
}

// Sixteen rows of sixteen bytes (columns c .. c + 15) into columns c + 3 .. c + 12, each
// vector one column of the sixteen rows.
static inline void rows16_to_columns(const uint8_t* p, ptrdiff_t s, __m128i* col) {
  __m128i a[16], b[16];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const __m128i r0 = load16(p + 2 * i * s), r1 = load16(p + (2 * i + 1) * s);
    a[2 * i] = _mm_unpacklo_epi8(r0, r1);      // columns 0 .. 7 of rows 2i, 2i + 1
    a[2 * i + 1] = _mm_unpackhi_epi8(r0, r1);  // columns 8 .. 15
  }
  // b[4g + j]: columns 4j .. 4j + 3 of rows 4g .. 4g + 3, four bytes per column.
#pragma GCC unroll 4
  for (int g = 0; g < 4; ++g) {
    const __m128i* x = a + 4 * g;
    b[4 * g] = _mm_unpacklo_epi16(x[0], x[2]);
    b[4 * g + 1] = _mm_unpackhi_epi16(x[0], x[2]);
    b[4 * g + 2] = _mm_unpacklo_epi16(x[1], x[3]);
    b[4 * g + 3] = _mm_unpackhi_epi16(x[1], x[3]);
  }
  // Two columns of rows 0 .. 7 (top) or 8 .. 15 (bottom) per vector.
  const auto top_lo = [&](int j) { return _mm_unpacklo_epi32(b[j], b[4 + j]); };
  const auto top_hi = [&](int j) { return _mm_unpackhi_epi32(b[j], b[4 + j]); };
  const auto bot_lo = [&](int j) { return _mm_unpacklo_epi32(b[8 + j], b[12 + j]); };
  const auto bot_hi = [&](int j) { return _mm_unpackhi_epi32(b[8 + j], b[12 + j]); };
  const __m128i t23 = top_hi(0), u23 = bot_hi(0);
  col[0] = _mm_unpackhi_epi64(t23, u23);  // column 3
#pragma GCC unroll 2
  for (int j = 1; j <= 2; ++j) {
    const __m128i t0 = top_lo(j), u0 = bot_lo(j), t1 = top_hi(j), u1 = bot_hi(j);
    col[4 * j - 3] = _mm_unpacklo_epi64(t0, u0);
    col[4 * j - 2] = _mm_unpackhi_epi64(t0, u0);
    col[4 * j - 1] = _mm_unpacklo_epi64(t1, u1);
    col[4 * j] = _mm_unpackhi_epi64(t1, u1);
  }
  col[9] = _mm_unpacklo_epi64(top_lo(3), bot_lo(3));  // column 12
}

// Eight columns of sixteen rows back into sixteen rows of eight bytes at o.
static inline void store_edge16(uint8_t* o, ptrdiff_t s, const __m128i* c) {
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const auto pairs = [h](__m128i x, __m128i y) {
      return h != 0 ? _mm_unpackhi_epi8(x, y) : _mm_unpacklo_epi8(x, y);
    };
    const __m128i t0 = pairs(c[0], c[1]), t1 = pairs(c[2], c[3]);
    const __m128i t2 = pairs(c[4], c[5]), t3 = pairs(c[6], c[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i rows[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                             _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
    uint8_t* q = o + 8 * h * s;
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      store_low(q + 2 * r * s, rows[r]);
      store_high(q + (2 * r + 1) * s, rows[r]);
    }
  }
}

// The vertical edges of two strips at once (dst at the first row of the lower one): the lanes
// are their sixteen rows; first_activity is the upper strip's first block.
static inline void deblock_columns_pair(PostprocState* state, uint8_t* dst, int32_t stride,
                                        int32_t blocks, int32_t first_activity,
                                        const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f) >> 2, f, kDeblockLimit[state->quant]);
  const ptrdiff_t s = stride;
  int32_t* upper = state->activity + first_activity;
  int32_t* lower = upper + blocks;
  const __m128i zero = _mm_setzero_si128();
  uint8_t* base = dst - 8 * s;
  __m128i p[10], out[8], sl, sr;
  for (int32_t k = 1; k < blocks; ++k) {
    rows16_to_columns(base + 8 * k - 8, s, p);
    strong_lines<true>(p, params, out, &sl, &sr);
    store_edge16(base + 8 * k - 4, s, out);
    const __m128i left = _mm_sad_epu8(sl, zero), right = _mm_sad_epu8(sr, zero);
    upper[k - 1] += _mm_cvtsi128_si32(left);
    upper[k] += _mm_cvtsi128_si32(right);
    lower[k - 1] += _mm_cvtsi128_si32(_mm_srli_si128(left, 8));
    lower[k] += _mm_cvtsi128_si32(_mm_srli_si128(right, 8));
  }
}

}  // namespace qdx::deblock_simd
