// SSE2 version of the loop filter across block edges inside the 12x12 prediction copy.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/loop_filter_simd.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

// The filter of the reference over lanes of 16-bit samples a, b | c, d (the edge between b and
// c): returns the new b and c as saturated bytes, b in the low half and c in the high half.
inline __m128i filter(__m128i a, __m128i b, __m128i c, __m128i d, __m128i limit) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i cb = _mm_sub_epi16(c, b);
  __m128i v = _mm_add_epi16(_mm_sub_epi16(a, d), _mm_add_epi16(cb, _mm_add_epi16(cb, cb)));
  v = _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(4)), 3);
  // tent: |v| for |v| <= l, falling to 0 at 2l, with the sign of v.
  const __m128i sign = _mm_srai_epi16(v, 15);
  const __m128i mag = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
  const __m128i dist = _mm_sub_epi16(limit, mag);
  const __m128i dist_abs = _mm_max_epi16(dist, _mm_sub_epi16(zero, dist));
  const __m128i t = _mm_max_epi16(_mm_sub_epi16(limit, dist_abs), zero);
  const __m128i f = _mm_sub_epi16(_mm_xor_si128(t, sign), sign);
  return _mm_packus_epi16(_mm_add_epi16(b, f), _mm_sub_epi16(c, f));
}

inline __m128i widen_lo(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i widen_hi(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// Twelve bytes of a row, read and written without touching the four after them.
inline __m128i load12(const uint8_t* p) {
  int32_t tail = 0;
  std::memcpy(&tail, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_cvtsi32_si128(tail));
}
inline void store12(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(p + 8, &tail, 4);
}

using loop_filter_simd::gather4;
using loop_filter_simd::store_pairs;

// The edge runs down a column: twelve rows, each filtered across p - 2 .. p + 1.
inline __attribute__((always_inline)) void vertical_edge(__m128i limit, uint8_t* p, ptrdiff_t s) {
  const __m128i g0 = gather4(p, s), g1 = gather4(p + 4 * s, s), g2 = gather4(p + 8 * s, s);
  // Rows 0..7: a and b in the low half, c and d in the high half.
  const __m128i ab = _mm_unpacklo_epi32(g0, g1), cd = _mm_unpackhi_epi32(g0, g1);
  const __m128i out0 = filter(widen_lo(ab), widen_hi(ab), widen_lo(cd), widen_hi(cd), limit);
  // Rows 8..11 in the low four lanes.
  const __m128i a8 = widen_lo(g2), c8 = widen_hi(g2);
  const __m128i out1 = filter(a8, _mm_srli_si128(a8, 8), c8, _mm_srli_si128(c8, 8), limit);
  // New b, c pairs per row.
  const __m128i bc0 = _mm_unpacklo_epi8(out0, _mm_srli_si128(out0, 8));
  const __m128i bc1 = _mm_unpacklo_epi8(out1, _mm_srli_si128(out1, 8));
  uint8_t* row = p - 1;
  store_pairs<0, 8>(row, s, bc0);
  store_pairs<0, 4>(row + 8 * s, s, bc1);
}

// The edge runs along a row: twelve columns, each filtered across rows -2 .. +1. Wide: the rows
// are sixteen bytes whose last four are free, read and written whole.
template <bool Wide>
inline __attribute__((always_inline)) void horizontal_edge(__m128i limit, uint8_t* p, ptrdiff_t s) {
  auto load = [](const uint8_t* q) {
    return Wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)) : load12(q);
  };
  auto store = [](uint8_t* q, __m128i v) {
    if (Wide)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
    else
      store12(q, v);
  };
  const __m128i a = load(p - 2 * s), b = load(p - s), c = load(p), d = load(p + s);
  const __m128i lo = filter(widen_lo(a), widen_lo(b), widen_lo(c), widen_lo(d), limit);
  const __m128i hi = filter(widen_hi(a), widen_hi(b), widen_hi(c), widen_hi(d), limit);
  store(p - s, _mm_unpacklo_epi64(lo, hi));
  store(p, _mm_unpackhi_epi64(lo, hi));
}

inline __m128i limit_for(int32_t q) {
  return _mm_set1_epi16(kLoopFilterLimit[clamp<int32_t>(q, 0, 63)]);
}

}  // namespace

void loop_filter_vertical_sse2(int32_t q, uint8_t* p, int32_t stride) {
  vertical_edge(limit_for(q), p, stride);
}

void loop_filter_horizontal_sse2(int32_t q, uint8_t* p, int32_t stride) {
  horizontal_edge<false>(limit_for(q), p, stride);
}

// Each row goes out as sixteen bytes, its last four zero; both filters then work in the copy
// (the row edge over whole rows).
void load_block_12_filtered_sse2(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                                 int32_t column, int32_t row) {
  const ptrdiff_t s = src_stride;
#pragma GCC unroll 12
  for (int r = 0; r < 12; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * r), load12(src + r * s));
  if ((column | row) == 0) return;
  const __m128i limit = limit_for(q);
  if (column != 0) vertical_edge(limit, out + 2 + column, 16);
  if (row != 0) horizontal_edge<true>(limit, out + (2 + row) * 16, 16);
}

}  // namespace qdx
