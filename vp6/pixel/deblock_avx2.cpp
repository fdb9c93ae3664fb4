// AVX2 version of the strong strip filter: the horizontal edge four blocks at a time in 32 byte
// lanes; the blocks left over and the vertical edges (a chain from left to right) use the
// sixteen-lane filter of vp6/pixel/deblock_simd.h, compiled here with the AVX2 encodings, the
// vertical edges of a pair of strips with its 16-bit work in 32-byte vectors.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/deblock.h"
#include "vp6/pixel/deblock_simd.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

inline __m256i abs_diff8(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

struct StrongParams {
  __m256i t_minus_1;  // bytes; a threshold t is tested as subs(sum, t - 1) == 0
  __m256i f_minus_1;
  __m256i limit;  // L of the tent, bytes
  bool can_smooth;
  bool can_correct;
};

StrongParams strong_params(int32_t t, int32_t f, int32_t limit) {
  const auto byte = [](int32_t v) {
    return _mm256_set1_epi8(static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
  };
  return {byte(t - 1), byte(f - 1), byte(limit), t > 0 && f > 0, limit > 0};
}

// P(-1) + tent(v, L) and P(0) - tent(v, L) on sixteen 16-bit lanes.
inline void correct_half(__m256i pm2, __m256i pm1, __m256i p0, __m256i p1, __m256i limit,
                         __m256i* out_m1, __m256i* out_0) {
  const __m256i step = _mm256_sub_epi16(p0, pm1);
  __m256i v = _mm256_add_epi16(_mm256_add_epi16(step, _mm256_add_epi16(step, step)),
                               _mm256_sub_epi16(pm2, p1));
  v = _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(4)), 3);
  const __m256i a = _mm256_abs_epi16(v);
  const __m256i ad = _mm256_abs_epi16(_mm256_sub_epi16(limit, a));
  const __m256i m = _mm256_max_epi16(_mm256_sub_epi16(limit, ad), _mm256_setzero_si256());
  const __m256i g = _mm256_sign_epi16(m, v);
  *out_m1 = _mm256_add_epi16(pm1, g);
  *out_0 = _mm256_sub_epi16(p0, g);
}

// P(-1) + g and P(0) - g, g = tent(v, L), v = (3 (P0 - P-1) + P-2 - P1 + 4) >> 3, on 32 byte
// lanes (limit: L in bytes): v from byte multiply-adds, the rounded shift being a rounding
// multiply-high by 4096, then narrowed to signed bytes (|v| <= 128, saturated to 127, where the
// tent is 0 for any L <= 15 either way); the tent in bytes, and the sums clamped by unsigned
// saturation with g split into its positive and negative parts.
inline void correct_bytes(const __m256i* p, __m256i limit, __m256i* out_m1, __m256i* out_0) {
  const __m256i steps = _mm256_set1_epi16(static_cast<int16_t>(0xFD03));  // bytes 3, -3
  const __m256i sides = _mm256_set1_epi16(static_cast<int16_t>(0xFF01));  // bytes 1, -1
  const __m256i k4096 = _mm256_set1_epi16(4096);
  const auto v = [&](__m256i centre, __m256i outer) {
    return _mm256_mulhrs_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(centre, steps), _mm256_maddubs_epi16(outer, sides)),
        k4096);
  };
  const __m256i v_lo = v(_mm256_unpacklo_epi8(p[5], p[4]), _mm256_unpacklo_epi8(p[3], p[6]));
  const __m256i v_hi = v(_mm256_unpackhi_epi8(p[5], p[4]), _mm256_unpackhi_epi8(p[3], p[6]));
  const __m256i vb = _mm256_packs_epi16(v_lo, v_hi);
  // max(0, L - |L - |v||) on unsigned bytes, then the sign of v.
  const __m256i t = _mm256_subs_epu8(limit, abs_diff8(limit, _mm256_abs_epi8(vb)));
  const __m256i g = _mm256_sign_epi8(t, vb);
  const __m256i pos = _mm256_max_epi8(g, _mm256_setzero_si256());
  const __m256i neg = _mm256_sub_epi8(pos, g);
  *out_m1 = _mm256_subs_epu8(_mm256_adds_epu8(p[4], pos), neg);
  *out_0 = _mm256_subs_epu8(_mm256_adds_epu8(p[5], neg), pos);
}

inline void smooth_half(const __m256i* p, __m256i* out) {
  const __m256i four = _mm256_set1_epi16(4);
  __m256i window = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_add_epi16(p[0], p[0]), _mm256_add_epi16(p[0], four)),
      _mm256_add_epi16(_mm256_add_epi16(p[1], p[2]), _mm256_add_epi16(p[3], p[4])));
#pragma GCC unroll 10
  for (int k = 0; k < 8; ++k) {
    out[k] = _mm256_srli_epi16(_mm256_add_epi16(window, p[k + 1]), 3);
    if (k == 7) break;
    const __m256i leaving = p[k > 1 ? k - 2 : 0];
    const __m256i entering = p[k + 5 < 9 ? k + 5 : 9];
    window = _mm256_add_epi16(window, _mm256_sub_epi16(entering, leaving));
  }
}

// The strong filter on 32 lines (byte lanes of p[0..9], P(-5) .. P(4)). The byte unpacks and
// packs stay inside each 128-bit half, so that the lanes come back in order. Answers the lanes
// that smoothed (all ones there).
inline __attribute__((always_inline)) __m256i strong_lines(const __m256i* p, const StrongParams& k,
                                                           __m256i* out, __m256i* sl, __m256i* sr) {
  const __m256i zero = _mm256_setzero_si256();
  *sl = _mm256_adds_epu8(_mm256_adds_epu8(abs_diff8(p[1], p[0]), abs_diff8(p[2], p[1])),
                         _mm256_adds_epu8(abs_diff8(p[3], p[2]), abs_diff8(p[4], p[3])));
  *sr = _mm256_adds_epu8(_mm256_adds_epu8(abs_diff8(p[6], p[5]), abs_diff8(p[7], p[6])),
                         _mm256_adds_epu8(abs_diff8(p[8], p[7]), abs_diff8(p[9], p[8])));
  __m256i smooth = zero;
  int mask = 0;
  if (k.can_smooth) {
    const __m256i over = _mm256_or_si256(
        _mm256_or_si256(_mm256_subs_epu8(*sl, k.t_minus_1), _mm256_subs_epu8(*sr, k.t_minus_1)),
        _mm256_subs_epu8(abs_diff8(p[5], p[4]), k.f_minus_1));
    smooth = _mm256_cmpeq_epi8(over, zero);
    mask = _mm256_movemask_epi8(smooth);
  }
#pragma GCC unroll 10
  for (int i = 0; i < 8; ++i) out[i] = p[i + 1];
  if (mask != -1 && k.can_correct) correct_bytes(p, k.limit, &out[3], &out[4]);
  if (mask != 0) {
    // A half whose lanes (bytes 0 .. 7 and 16 .. 23 for the low one) take no smoothing is left
    // out: the blend below does not read it.
    __m256i w[10], lo[8], hi[8];
    constexpr int kLowBytes = 0x00FF00FF;
    if ((mask & kLowBytes) != 0) {
#pragma GCC unroll 10
      for (int i = 0; i < 10; ++i) w[i] = _mm256_unpacklo_epi8(p[i], zero);
      smooth_half(w, lo);
    } else {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) lo[i] = zero;
    }
    if ((mask & ~kLowBytes) != 0) {
#pragma GCC unroll 10
      for (int i = 0; i < 10; ++i) w[i] = _mm256_unpackhi_epi8(p[i], zero);
      smooth_half(w, hi);
    } else {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) hi[i] = zero;
    }
#pragma GCC unroll 10
    for (int i = 0; i < 8; ++i)
      out[i] = _mm256_blendv_epi8(out[i], _mm256_packus_epi16(lo[i], hi[i]), smooth);
  }
  return smooth;
}

inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store32(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// Sixteen bytes at p as 16-bit lanes, in order.
inline __m256i widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The eight smoothed outputs of sixteen lines whose samples in 16 bits row(0) .. row(9) gives,
// handed to emit(k, v) from k = 0 on. Each row is fetched once, when it is first needed, and
// kept until its last use, so emit may overwrite the rows of the outputs it has been given.
template <class Row, class Emit>
inline __attribute__((always_inline)) void smooth_rows(Row row, Emit emit) {
  __m256i l[10];
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) l[i] = row(i);
  __m256i window = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_add_epi16(l[0], l[0]), _mm256_add_epi16(l[0], _mm256_set1_epi16(4))),
      _mm256_add_epi16(_mm256_add_epi16(l[1], l[2]), _mm256_add_epi16(l[3], l[4])));
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    emit(k, _mm256_srli_epi16(_mm256_add_epi16(window, l[k + 1]), 3));
    if (k == 7) break;
    if (k + 5 <= 9) l[k + 5] = row(k + 5);
    const __m256i leaving = l[k > 1 ? k - 2 : 0];
    const __m256i entering = l[k + 5 < 9 ? k + 5 : 9];
    window = _mm256_add_epi16(window, _mm256_sub_epi16(entering, leaving));
  }
}

// strong_lines on 32 lines held in memory: in(i) (i = 0 .. 9) is the address of the 32 bytes of
// P(i - 5), out(k) (k = 0 .. 7) the address that takes P(k - 4); out(k) may be in(k + 1) (the
// filter in place). sums(sl, sr) gets the side sums before anything is written. kCopy: the
// outputs that keep their samples are written too (else they are left as they are, which
// needs out(k) == in(k + 1)). The rows are read from memory where they are used instead of
// being kept in registers all through.
template <bool kCopy, class In, class Out, class Sums>
inline __attribute__((always_inline)) void strong_lines_mem(In in, Out out, const StrongParams& k,
                                                            Sums sums) {
  const __m256i zero = _mm256_setzero_si256();
  // The blend's selector. With kCopy the top bit of each byte is set where the line keeps its
  // samples; without, all ones where it smooths (one instruction less, but in the loop of the
  // horizontal edges the other form leaves the compiler fewer registers to spill).
  __m256i select = kCopy ? _mm256_set1_epi8(-1) : zero;
  int mask = 0;
  {
    __m256i p[10];
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) p[i] = load32(in(i));
    const __m256i sl =
        _mm256_adds_epu8(_mm256_adds_epu8(abs_diff8(p[1], p[0]), abs_diff8(p[2], p[1])),
                         _mm256_adds_epu8(abs_diff8(p[3], p[2]), abs_diff8(p[4], p[3])));
    const __m256i sr =
        _mm256_adds_epu8(_mm256_adds_epu8(abs_diff8(p[6], p[5]), abs_diff8(p[7], p[6])),
                         _mm256_adds_epu8(abs_diff8(p[8], p[7]), abs_diff8(p[9], p[8])));
    if (k.can_smooth) {
      const __m256i over = _mm256_or_si256(
          _mm256_or_si256(_mm256_subs_epu8(sl, k.t_minus_1), _mm256_subs_epu8(sr, k.t_minus_1)),
          _mm256_subs_epu8(abs_diff8(p[5], p[4]), k.f_minus_1));
      const __m256i lines = _mm256_cmpeq_epi8(over, zero);
      mask = _mm256_movemask_epi8(lines);
      select = kCopy ? _mm256_adds_epu8(over, _mm256_set1_epi8(127)) : lines;
    }
    sums(sl, sr);
  }
  __m256i c[10];  // the rows as they are read again; c[4], c[5] corrected
  c[4] = load32(in(4));
  c[5] = load32(in(5));
  if (mask != -1 && k.can_correct) {
    c[3] = load32(in(3));
    c[6] = load32(in(6));
    __m256i m1, z;
    correct_bytes(c, k.limit, &m1, &z);
    c[4] = m1;
    c[5] = z;
  }
  if (mask == 0) {
    store32(out(3), c[4]);
    store32(out(4), c[5]);
    if (kCopy) {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        if (i != 3 && i != 4) store32(out(i), load32(in(i + 1)));
      }
    }
    return;
  }
  // Columns 16 .. 31 first, kept aside; then columns 0 .. 15, each output joined to its other
  // half, blended with the unsmoothed lines and written.
  __m256i high[8];
  if ((mask >> 16) != 0) {
    smooth_rows([&](int i) { return widen16(in(i) + 16); }, [&](int i, __m256i v) { high[i] = v; });
  } else {
#pragma GCC unroll 8
    for (__m256i& h : high) h = zero;
  }
  const auto emit = [&](int i, __m256i v) {
    const __m256i s = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, high[i]), 0xD8);
    if (mask == -1) {
      store32(out(i), s);
    } else {
      const __m256i keep = i == 3 || i == 4 ? c[i + 1] : load32(in(i + 1));
      store32(out(i), kCopy ? _mm256_blendv_epi8(s, keep, select)
                            : _mm256_blendv_epi8(keep, s, select));
    }
  };
  if ((mask & 0xFFFF) != 0) {
    smooth_rows([&](int i) { return widen16(in(i)); }, emit);
  } else {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) emit(i, zero);
  }
}

// deblock_simd::strong_lines on sixteen lines, its 16-bit work on 32-byte vectors (limit: the
// 16-bit L of the tent).
inline void strong_lines16(const __m128i* p, const deblock_simd::StrongParams& k, __m256i limit,
                           __m128i* out, __m128i* sl, __m128i* sr) {
  using deblock_simd::abs_diff8;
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
    mask = _mm_movemask_epi8(smooth);
  }
  const auto narrow = [](__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  };
#pragma GCC unroll 10
  for (int i = 0; i < 8; ++i) out[i] = p[i + 1];
  if (mask != 0xFFFF && k.can_correct) {
    __m256i m1, z;
    correct_half(_mm256_cvtepu8_epi16(p[3]), _mm256_cvtepu8_epi16(p[4]), _mm256_cvtepu8_epi16(p[5]),
                 _mm256_cvtepu8_epi16(p[6]), limit, &m1, &z);
    out[3] = narrow(m1);
    out[4] = narrow(z);
  }
  if (mask != 0) {
    __m256i w[10], r[8];
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) w[i] = _mm256_cvtepu8_epi16(p[i]);
    smooth_half(w, r);
#pragma GCC unroll 10
    for (int i = 0; i < 8; ++i) out[i] = _mm_blendv_epi8(out[i], narrow(r[i]), smooth);
  }
}

// deblock_simd::rows16_to_columns with rows r and r + 8 side by side in one 32-byte vector.
inline void rows16_to_columns_avx2(const uint8_t* p, ptrdiff_t s, __m128i* col) {
  __m256i r[8], a[8], b[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const auto row = [p, s](int n) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n * s));
    };
    r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(row(i)), row(i + 8), 1);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  // b[4g + j]: columns 4j .. 4j + 3 of rows 4g .. 4g + 3 (low half) and 4g + 8 .. (high half).
#pragma GCC unroll 2
  for (int g = 0; g < 2; ++g) {
    const __m256i* x = a + 4 * g;
    b[4 * g] = _mm256_unpacklo_epi16(x[0], x[2]);
    b[4 * g + 1] = _mm256_unpackhi_epi16(x[0], x[2]);
    b[4 * g + 2] = _mm256_unpacklo_epi16(x[1], x[3]);
    b[4 * g + 3] = _mm256_unpackhi_epi16(x[1], x[3]);
  }
  // Two columns of rows 0 .. 7 (low half) and 8 .. 15 (high half), reordered so that each half
  // is one column of the sixteen rows.
  const auto lo = [&b](int j) {
    return _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(b[j], b[4 + j]), 0xD8);
  };
  const auto hi = [&b](int j) {
    return _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(b[j], b[4 + j]), 0xD8);
  };
  col[0] = _mm256_extracti128_si256(hi(0), 1);  // column 3
#pragma GCC unroll 2
  for (int j = 1; j <= 2; ++j) {
    const __m256i c0 = lo(j), c1 = hi(j);
    col[4 * j - 3] = _mm256_castsi256_si128(c0);
    col[4 * j - 2] = _mm256_extracti128_si256(c0, 1);
    col[4 * j - 1] = _mm256_castsi256_si128(c1);
    col[4 * j] = _mm256_extracti128_si256(c1, 1);
  }
  col[9] = _mm256_castsi256_si128(lo(3));  // column 12
}

// deblock_simd::deblock_columns_pair with strong_lines16.
void columns_pair_avx2(PostprocState* state, uint8_t* dst, int32_t stride, int32_t blocks,
                       int32_t first_activity, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const int32_t limit = kDeblockLimit[state->quant];
  const deblock_simd::StrongParams params = deblock_simd::strong_params((3 * f) >> 2, f, limit);
  const __m256i limit16 = _mm256_set1_epi16(static_cast<int16_t>(limit));
  const ptrdiff_t s = stride;
  int32_t* upper = state->activity + first_activity;
  int32_t* lower = upper + blocks;
  const __m128i zero = _mm_setzero_si128();
  uint8_t* base = dst - 8 * s;
  __m128i p[10], out[8], sl, sr;
  for (int32_t k = 1; k < blocks; ++k) {
    rows16_to_columns_avx2(base + 8 * k - 8, s, p);
    strong_lines16(p, params, limit16, out, &sl, &sr);
    deblock_simd::store_edge16(base + 8 * k - 4, s, out);
    const __m128i left = _mm_sad_epu8(sl, zero), right = _mm_sad_epu8(sr, zero);
    upper[k - 1] += _mm_cvtsi128_si32(left);
    upper[k] += _mm_cvtsi128_si32(right);
    lower[k - 1] += _mm_cvtsi128_si32(_mm_srli_si128(left, 8));
    lower[k] += _mm_cvtsi128_si32(_mm_srli_si128(right, 8));
  }
}

// The high eight bytes of v at p (any alignment).
inline void store_high(uint8_t* p, __m128i v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

// A band of 32 rows is filtered across its vertical edges as columns: 32-byte vectors, each
// one column with rows 0 .. 15 in its low half and rows 16 .. 31 in its high half. The band
// goes through in chunks of sixteen columns (eight for an odd last block): each chunk is turned
// into columns once, takes the edges that end inside it, and goes back into rows once the edge
// after it, which still writes its last four columns, is done.

// kCols (16 or 8) columns of the band at p.
// Out of line, so that the 32 row addresses are not kept across the chunks.
template <int kCols>
__attribute__((noinline)) void band_to_columns(const uint8_t* p, ptrdiff_t s, __m256i* col) {
  __m256i r[16], a[16], b[16];
  // One pointer stepping down the rows keeps the addressing to one add a row.
  const ptrdiff_t half = 16 * s;
  const uint8_t* top = p;
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i, top += s) {
    const uint8_t* bottom = top + half;
    if (kCols == 16) {
      r[i] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom)), 1);
    } else {
      r[i] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top))),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)), 1);
    }
  }
  // a[2i]: columns 0 .. 7 of rows 2i, 2i + 1 interleaved; a[2i + 1]: columns 8 .. 15.
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    a[2 * i] = _mm256_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    if (kCols == 16) a[2 * i + 1] = _mm256_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  // b[4g + j]: columns 4j .. 4j + 3 of rows 4g .. 4g + 3, four bytes per column.
#pragma GCC unroll 4
  for (int g = 0; g < 4; ++g) {
    const __m256i* x = a + 4 * g;
    b[4 * g] = _mm256_unpacklo_epi16(x[0], x[2]);
    b[4 * g + 1] = _mm256_unpackhi_epi16(x[0], x[2]);
    if (kCols == 16) {
      b[4 * g + 2] = _mm256_unpacklo_epi16(x[1], x[3]);
      b[4 * g + 3] = _mm256_unpackhi_epi16(x[1], x[3]);
    }
  }
#pragma GCC unroll 4
  for (int j = 0; j < kCols / 4; ++j) {
    // Columns 4j, 4j + 1 (l) and 4j + 2, 4j + 3 (h) of rows 0 .. 7 (0) and 8 .. 15 (1).
    const __m256i l0 = _mm256_unpacklo_epi32(b[j], b[4 + j]);
    const __m256i h0 = _mm256_unpackhi_epi32(b[j], b[4 + j]);
    const __m256i l1 = _mm256_unpacklo_epi32(b[8 + j], b[12 + j]);
    const __m256i h1 = _mm256_unpackhi_epi32(b[8 + j], b[12 + j]);
    col[4 * j] = _mm256_unpacklo_epi64(l0, l1);
    col[4 * j + 1] = _mm256_unpackhi_epi64(l0, l1);
    col[4 * j + 2] = _mm256_unpacklo_epi64(h0, h1);
    col[4 * j + 3] = _mm256_unpackhi_epi64(h0, h1);
  }
}

// kCols (16 or 8) columns back into the band's rows at p.
// kStrips (3 or 4): with 3 the band's last eight rows are read but not written.
template <int kCols, int kStrips>
__attribute__((noinline)) void columns_to_band(const __m256i* col, uint8_t* p, ptrdiff_t s) {
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {  // rows 8h .. 8h + 7 (and 16 more)
    const auto pairs = [h](__m256i x, __m256i y) {
      return h != 0 ? _mm256_unpackhi_epi8(x, y) : _mm256_unpacklo_epi8(x, y);
    };
    // t[i]: columns 2i, 2i + 1 of the eight rows, two bytes per row.
    __m256i t[8], u[8], v[8];
#pragma GCC unroll 8
    for (int i = 0; i < kCols / 2; ++i) {
      t[i] = pairs(col[2 * i], col[2 * i + 1]);
    }
    // u[2m]: columns 4m .. 4m + 3 of rows 0 .. 3; u[2m + 1]: of rows 4 .. 7.
#pragma GCC unroll 4
    for (int m = 0; m < kCols / 4; ++m) {
      u[2 * m] = _mm256_unpacklo_epi16(t[2 * m], t[2 * m + 1]);
      u[2 * m + 1] = _mm256_unpackhi_epi16(t[2 * m], t[2 * m + 1]);
    }
    // v[4n + q]: columns 8n .. 8n + 7 of rows 2q, 2q + 1.
#pragma GCC unroll 2
    for (int n = 0; n < kCols / 8; ++n) {
      v[4 * n] = _mm256_unpacklo_epi32(u[4 * n], u[4 * n + 2]);
      v[4 * n + 1] = _mm256_unpackhi_epi32(u[4 * n], u[4 * n + 2]);
      v[4 * n + 2] = _mm256_unpacklo_epi32(u[4 * n + 1], u[4 * n + 3]);
      v[4 * n + 3] = _mm256_unpackhi_epi32(u[4 * n + 1], u[4 * n + 3]);
    }
    const ptrdiff_t half = 16 * s;
    uint8_t* r0 = p + 8 * h * s;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q, r0 += 2 * s) {
      uint8_t* r1 = r0 + s;
      if (kCols == 16) {
        const __m256i a = _mm256_unpacklo_epi64(v[q], v[4 + q]);  // row 2q
        const __m256i b = _mm256_unpackhi_epi64(v[q], v[4 + q]);  // row 2q + 1
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r0), _mm256_castsi256_si128(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r1), _mm256_castsi256_si128(b));
        if (kStrips == 4 || h == 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(r0 + half), _mm256_extracti128_si256(a, 1));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(r1 + half), _mm256_extracti128_si256(b, 1));
        }
      } else {
        const __m128i top = _mm256_castsi256_si128(v[q]);
        const __m128i bottom = _mm256_extracti128_si256(v[q], 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(r0), top);
        store_high(r1, top);
        if (kStrips == 4 || h == 0) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(r0 + half), bottom);
          store_high(r1 + half, bottom);
        }
      }
    }
  }
}

// Adds the four 32-bit lanes of v to a[0 .. 3].
inline void add_four(int32_t* a, __m128i v) {
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm_add_epi32(m, v));
}

// Adds the sums of the 64-bit lanes j < kStrips of v (each below 2^32) to a[j blocks].
template <int kStrips>
inline void add_strips(int32_t* a, int32_t blocks, __m256i v) {
  const __m128i upper = _mm256_castsi256_si128(v);
  const __m128i lower = _mm256_extracti128_si256(v, 1);
  a[0] += _mm_cvtsi128_si32(upper);
  a[blocks] += _mm_extract_epi32(upper, 2);
  a[2 * blocks] += _mm_cvtsi128_si32(lower);
  if (kStrips == 4) a[3 * blocks] += _mm_extract_epi32(lower, 2);
}

// The edge at column 8k of the band, its window columns 8k - 5 .. 8k + 4 being lo[0 ..
// kSplit - 1] and then hi[0 ..]. act: the first block of the band's first strip. The line
// sums of each strip (64-bit lane j for strip j) go to block k - 1 from the left and to block
// k from the right: block k - 1 gets its left ones with *right, the right ones of edge k - 1,
// and *right becomes those of this edge.
template <int kSplit, int kStrips>
inline __attribute__((always_inline)) void band_edge(__m256i* lo, __m256i* hi, int32_t k,
                                                     const StrongParams& params, int32_t* act,
                                                     int32_t blocks, __m256i* right) {
  const auto row = [lo, hi](int i) {
    return reinterpret_cast<uint8_t*>(i < kSplit ? lo + i : hi + (i - kSplit));
  };
  strong_lines_mem<false>(
      row, [row](int i) { return row(i + 1); }, params,
      [&](__m256i sl, __m256i sr) {
        const __m256i zero = _mm256_setzero_si256();
        add_strips<kStrips>(act + k - 1, blocks,
                            _mm256_add_epi64(*right, _mm256_sad_epu8(sl, zero)));
        *right = _mm256_sad_epu8(sr, zero);
      });
}

// The vertical edges of four strips at once (dst at the first row of the second one): the
// lanes are their 32 rows; first_activity is the first strip's first block. With kStrips = 3
// only the first three strips are filtered: the fourth one's rows go through the lanes
// unused and are left as they are.
template <int kStrips>
void columns_band_avx2(PostprocState* state, uint8_t* dst, int32_t stride, int32_t blocks,
                       int32_t first_activity, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f) >> 2, f, kDeblockLimit[state->quant]);
  const ptrdiff_t s = stride;
  int32_t* act = state->activity + first_activity;
  uint8_t* base = dst - 8 * s;
  __m256i chunk_a[16], chunk_b[16];
  __m256i* prev = chunk_a;
  __m256i* cur = chunk_b;
  const int32_t chunks = (blocks + 1) / 2;
  __m256i right = _mm256_setzero_si256();  // the right sums of the edge before
  for (int32_t c = 0; c < chunks; ++c) {
    uint8_t* at = base + 16 * c;
    const bool narrow = 2 * c + 1 == blocks;  // the odd last block alone
    if (narrow) {
      band_to_columns<8>(at, s, cur);
    } else {
      band_to_columns<16>(at, s, cur);
    }
    if (c > 0) {
      // Columns 16c - 5 .. 16c + 4.
      band_edge<5, kStrips>(prev + 11, cur, 2 * c, params, act, blocks, &right);
      columns_to_band<16, kStrips>(prev, at - 16, s);
    }
    if (!narrow) band_edge<10, kStrips>(cur + 3, cur, 2 * c + 1, params, act, blocks, &right);
    __m256i* t = prev;
    prev = cur;
    cur = t;
  }
  if (blocks > 1) add_strips<kStrips>(act + blocks - 1, blocks, right);
  uint8_t* last = base + 16 * (chunks - 1);
  if (blocks % 2 != 0) {
    columns_to_band<8, kStrips>(prev, last, s);
  } else {
    columns_to_band<16, kStrips>(prev, last, s);
  }
}

}  // namespace

namespace {

// The horizontal edge of one strip: four blocks at a time, the rest sixteen lanes at a time.
void rows_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
               int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f) >> 2, f, kDeblockLimit[state->quant]);
  const ptrdiff_t s = stride;
  int32_t* above = state->activity + first_activity;
  int32_t* below = above + blocks;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i gather_sums = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  int32_t k = 0;
  for (; k + 4 <= blocks; k += 4) {
    const uint8_t* col = src + 8 * k;
    uint8_t* o = dst + 8 * k;
    strong_lines_mem<true>([col, s](int i) { return col + (i - 5) * s; },
                           [o, s](int i) { return o + (i - 4) * s; }, params,
                           [&](__m256i sl, __m256i sr) {
                             // The four sums above and the four below as 32-bit lanes 0 .. 3 and 4
                             // .. 7.
                             const __m256i sums = _mm256_permutevar8x32_epi32(
                                 _mm256_or_si256(_mm256_sad_epu8(sl, zero),
                                                 _mm256_slli_epi64(_mm256_sad_epu8(sr, zero), 32)),
                                 gather_sums);
                             add_four(above + k, _mm256_castsi256_si128(sums));
                             add_four(below + k, _mm256_extracti128_si256(sums, 1));
                           });
  }
  if (k < blocks)
    deblock_simd::deblock_rows(state, src, dst, stride, k, blocks, first_activity, edge_limit);
}

// The last strip's edges k and k + 1 at once (lane halves), as deblock_last_strip_sse2 does
// one: eight rows into columns, the filter, then back into rows, where each row takes all
// eight outputs if it smoothed and else only the two corrected ones.
inline void last_strip_edge_pair(const uint8_t* src, uint8_t* dst, ptrdiff_t s, int32_t k,
                                 const StrongParams& params) {
  __m256i r[8], a[8], b[8], p[10], out[8], sl, sr;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const uint8_t* row = src + i * s + 8 * k - 8;
    r[i] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)), 1);
  }
  // deblock_simd::rows_to_columns in each half: columns 3 .. 12 of the eight rows, each in the
  // low and (repeated) high eight bytes of a half.
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m256i* x = a + 4 * h;
    b[4 * h] = _mm256_unpacklo_epi16(x[0], x[2]);
    b[4 * h + 1] = _mm256_unpackhi_epi16(x[0], x[2]);
    b[4 * h + 2] = _mm256_unpacklo_epi16(x[1], x[3]);
    b[4 * h + 3] = _mm256_unpackhi_epi16(x[1], x[3]);
  }
  const __m256i c23 = _mm256_unpackhi_epi32(b[0], b[4]);
  const __m256i c45 = _mm256_unpacklo_epi32(b[1], b[5]);
  const __m256i c67 = _mm256_unpackhi_epi32(b[1], b[5]);
  const __m256i c89 = _mm256_unpacklo_epi32(b[2], b[6]);
  const __m256i c1011 = _mm256_unpackhi_epi32(b[2], b[6]);
  const __m256i c1213 = _mm256_unpacklo_epi32(b[3], b[7]);
  p[0] = _mm256_unpackhi_epi64(c23, c23);
  p[1] = _mm256_unpacklo_epi64(c45, c45);
  p[2] = _mm256_unpackhi_epi64(c45, c45);
  p[3] = _mm256_unpacklo_epi64(c67, c67);
  p[4] = _mm256_unpackhi_epi64(c67, c67);
  p[5] = _mm256_unpacklo_epi64(c89, c89);
  p[6] = _mm256_unpackhi_epi64(c89, c89);
  p[7] = _mm256_unpacklo_epi64(c1011, c1011);
  p[8] = _mm256_unpackhi_epi64(c1011, c1011);
  p[9] = _mm256_unpacklo_epi64(c1213, c1213);
  const __m256i smooth = strong_lines(p, params, out, &sl, &sr);
  // Which bytes each row writes, as columns: all where the row smoothed, the two corrected
  // ones always.
  __m256i keep[8];
  const __m256i ones = _mm256_set1_epi8(-1);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) keep[i] = i == 3 || i == 4 ? ones : smooth;
  // Columns back into rows: t[q] holds rows 2q, 2q + 1 of the edge of each half.
  const auto to_rows = [](const __m256i* c, __m256i* t) {
    const __m256i t0 = _mm256_unpacklo_epi8(c[0], c[1]), t1 = _mm256_unpacklo_epi8(c[2], c[3]);
    const __m256i t2 = _mm256_unpacklo_epi8(c[4], c[5]), t3 = _mm256_unpacklo_epi8(c[6], c[7]);
    const __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
    const __m256i u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
    t[0] = _mm256_unpacklo_epi32(u0, u2);
    t[1] = _mm256_unpackhi_epi32(u0, u2);
    t[2] = _mm256_unpacklo_epi32(u1, u3);
    t[3] = _mm256_unpackhi_epi32(u1, u3);
  };
  __m256i rows[4], masks[4];
  to_rows(out, rows);
  to_rows(keep, masks);
  uint8_t* o = dst + 8 * k - 4;
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    uint8_t* r0 = o + 2 * q * s;
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {  // edge k, then k + 1
      uint8_t* at = r0 + 8 * h;
      const __m128i v =
          h != 0 ? _mm256_extracti128_si256(rows[q], 1) : _mm256_castsi256_si128(rows[q]);
      const __m128i m =
          h != 0 ? _mm256_extracti128_si256(masks[q], 1) : _mm256_castsi256_si128(masks[q]);
      const __m128i old = _mm_castpd_si128(
          _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
                       reinterpret_cast<const double*>(at + s)));
      const __m128i next = _mm_blendv_epi8(old, v, m);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), next);
      store_high(at + s, next);
    }
  }
}

}  // namespace

void deblock_strip_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  // The horizontal edge first, as in the SSE2 version (it reads only src).
  rows_avx2(state, src, dst, stride, blocks, first_activity, edge_limit);
  deblock_simd::deblock_columns(state, dst, stride, blocks, first_activity, edge_limit);
}

void deblock_strip_pair_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const ptrdiff_t next = 8 * static_cast<ptrdiff_t>(stride);
  rows_avx2(state, src, dst, stride, blocks, first_activity, edge_limit);
  rows_avx2(state, src + next, dst + next, stride, blocks, first_activity + blocks, edge_limit);
  columns_pair_avx2(state, dst, stride, blocks, first_activity, edge_limit);
}

void deblock_strip_quad_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const ptrdiff_t next = 8 * static_cast<ptrdiff_t>(stride);
  for (int32_t i = 0; i < 4; ++i)
    rows_avx2(state, src + i * next, dst + i * next, stride, blocks, first_activity + i * blocks,
              edge_limit);
  columns_band_avx2<4>(state, dst, stride, blocks, first_activity, edge_limit);
}

void deblock_strip_triple_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst,
                               int32_t stride, int32_t blocks, int32_t first_activity,
                               const int32_t* edge_limit) {
  const ptrdiff_t next = 8 * static_cast<ptrdiff_t>(stride);
  for (int32_t i = 0; i < 3; ++i)
    rows_avx2(state, src + i * next, dst + i * next, stride, blocks, first_activity + i * blocks,
              edge_limit);
  columns_band_avx2<3>(state, dst, stride, blocks, first_activity, edge_limit);
}

void deblock_last_strip_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f * f) >> 5, f, kDeblockLimit[state->quant]);
  // Every line is read from src, so the edges are independent of each other.
  // With an odd count the last pair is edges blocks - 2 and blocks - 1: the first of them
  // again, which gives the bytes it gave.
  if (blocks < 3) {
    deblock_last_strip_sse2(state, src, dst, stride, blocks, edge_limit);
    return;
  }
  for (int32_t k = 1; k < blocks; k += 2)
    last_strip_edge_pair(src, dst, stride, k + 1 < blocks ? k : blocks - 2, params);
}

}  // namespace qdx
