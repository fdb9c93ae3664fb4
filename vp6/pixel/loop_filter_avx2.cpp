// AVX2 version of the filtered 12x12 prediction copy: each edge's twelve lines filtered at once
// in sixteen 16-bit lanes (the SSE2 version's arithmetic, so the same bytes).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/loop_filter_simd.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

// The filter over lanes of 16-bit samples a, b | c, d (the edge between b and c): the new b and
// c as saturated bytes, lane-wise packed (b's eight bytes, then c's, in each 128-bit half).
inline __m256i filter(__m256i a, __m256i b, __m256i c, __m256i d, __m256i limit) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cb = _mm256_sub_epi16(c, b);
  __m256i v =
      _mm256_add_epi16(_mm256_sub_epi16(a, d), _mm256_add_epi16(cb, _mm256_add_epi16(cb, cb)));
  v = _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(4)), 3);
  // tent: |v| for |v| <= l, falling to 0 at 2l, with the sign of v.
  const __m256i sign = _mm256_srai_epi16(v, 15);
  const __m256i mag = _mm256_abs_epi16(v);
  const __m256i dist_abs = _mm256_abs_epi16(_mm256_sub_epi16(limit, mag));
  const __m256i t = _mm256_max_epi16(_mm256_sub_epi16(limit, dist_abs), zero);
  const __m256i f = _mm256_sub_epi16(_mm256_xor_si256(t, sign), sign);
  return _mm256_packus_epi16(_mm256_add_epi16(b, f), _mm256_sub_epi16(c, f));
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

using loop_filter_simd::gather4;
using loop_filter_simd::store_pairs;

// The edge runs down column p of rows 16 bytes apart: twelve rows across p - 2 .. p + 1.
inline void vertical_edge(__m256i limit, uint8_t* p) {
  constexpr ptrdiff_t s = 16;
  const __m128i g0 = gather4(p, s), g1 = gather4(p + 4 * s, s), g2 = gather4(p + 8 * s, s);
  const __m128i ab = _mm_unpacklo_epi32(g0, g1), cd = _mm_unpackhi_epi32(g0, g1);
  // Rows 0..11 of a, b, c, d in lanes 0..11 (lanes 12..15 are left over and unused).
  const __m256i a = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(ab, g2));
  const __m256i b = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(ab, _mm_slli_si128(g2, 4)));
  const __m256i c = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(cd, _mm_srli_si128(g2, 8)));
  const __m256i d = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(cd, _mm_srli_si128(g2, 4)));
  const __m256i bc = filter(a, b, c, d, limit);
  // (b, c) byte pairs of rows 0..7 and 8..11.
  const __m128i lo = _mm256_castsi256_si128(bc), hi = _mm256_extracti128_si256(bc, 1);
  const __m128i bc0 = _mm_unpacklo_epi8(lo, _mm_srli_si128(lo, 8));
  const __m128i bc1 = _mm_unpacklo_epi8(hi, _mm_srli_si128(hi, 8));
  store_pairs<0, 8>(p - 1, s, bc0);
  store_pairs<0, 4>(p - 1 + 8 * s, s, bc1);
}

// The edge runs along row p of rows 16 bytes apart: twelve columns (of the sixteen bytes, whose
// last four are free) across rows -2 .. +1.
inline void horizontal_edge(__m256i limit, uint8_t* p) {
  constexpr ptrdiff_t s = 16;
  const __m256i a = _mm256_cvtepu8_epi16(load16(p - 2 * s));
  const __m256i b = _mm256_cvtepu8_epi16(load16(p - s));
  const __m256i c = _mm256_cvtepu8_epi16(load16(p));
  const __m256i d = _mm256_cvtepu8_epi16(load16(p + s));
  const __m256i bc = _mm256_permute4x64_epi64(filter(a, b, c, d, limit), 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p - s), _mm256_castsi256_si128(bc));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(bc, 1));
}

}  // namespace

// Rows 0..10 read sixteen bytes (the four past a row lie before the next row's end), row 11 the
// sixteen that end with its twelfth; other strides take the SSE2 version.
void load_block_12_filtered_avx2(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                                 int32_t column, int32_t row) {
  const ptrdiff_t s = src_stride;
  if (s < 4) {
    load_block_12_filtered_sse2(src, out, src_stride, q, column, row);
    return;
  }
#pragma GCC unroll 11
  for (int r = 0; r < 11; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * r), load16(src + r * s));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * 11),
                   _mm_srli_si128(load16(src + 11 * s - 4), 4));
  if ((column | row) == 0) return;
  const __m256i limit = _mm256_set1_epi16(kLoopFilterLimit[clamp<int32_t>(q, 0, 63)]);
  if (column != 0) vertical_edge(limit, out + 2 + column);
  if (row != 0) horizontal_edge(limit, out + (2 + row) * 16);
}

}  // namespace qdx
