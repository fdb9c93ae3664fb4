// SSE2 versions of the light edge filters (level 1): the eight lines of an edge at once.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vp6/pixel/deblock.h"

namespace qdx {
namespace {

// Smooths the two samples on each side of a block edge, eight lines per call. Both entry points
// bring the samples into four vectors a, b | c, d of 16-bit lanes, let light_lines change them in
// place, then narrow them to bytes and write them back over the source. The horizontal edge loads
// whole rows, while the vertical one must transpose 8x4 bytes before and after.
inline __m128i abs_diff16(__m128i a, __m128i b) {
  return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

// Brings lanes back to 0..255, which the byte merge in the vertical filter relies on.
inline __m128i clamp_px(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// The light filter on eight lines a, b | c, d (16-bit lanes), in place.
inline void light_lines(__m128i& a, __m128i& b, __m128i& c, __m128i& d, const int32_t* tent) {
  const __m128i one = _mm_set1_epi16(1);
  // All ones in lanes where |b - a| and |d - c| are both at most 1.
  const __m128i flat = _mm_andnot_si128(
      _mm_or_si128(_mm_cmpgt_epi16(abs_diff16(b, a), one), _mm_cmpgt_epi16(abs_diff16(d, c), one)),
      _mm_set1_epi16(-1));
  const __m128i step = _mm_sub_epi16(c, b);
  __m128i s = _mm_add_epi16(step, _mm_add_epi16(step, step));
  // Only lanes that are not flat add a - d.
  s = _mm_add_epi16(s, _mm_andnot_si128(flat, _mm_sub_epi16(a, d)));
  // Rounded division by 8; s lies in -1020..1020, so tent is indexed from -127 to 128 and must
  // point inside its table. With a = b = 100 and c = d = 108, s = 24 and the index is 3.
  const __m128i idx = _mm_srai_epi16(_mm_add_epi16(s, _mm_set1_epi16(4)), 3);
  alignas(16) int16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), idx);
  // The tent table is looked up as given (its limit is not known here).
  const __m128i g =
      _mm_setr_epi16(static_cast<int16_t>(tent[lanes[0]]), static_cast<int16_t>(tent[lanes[1]]),
                     static_cast<int16_t>(tent[lanes[2]]), static_cast<int16_t>(tent[lanes[3]]),
                     static_cast<int16_t>(tent[lanes[4]]), static_cast<int16_t>(tent[lanes[5]]),
                     static_cast<int16_t>(tent[lanes[6]]), static_cast<int16_t>(tent[lanes[7]]));
  // Outer samples move only in flat lanes, by g / 2 rounded down: g = 3 gives 1, g = -3 gives -2.
  const __m128i half = _mm_and_si128(flat, _mm_srai_epi16(g, 1));
  b = clamp_px(_mm_add_epi16(b, g));
  c = clamp_px(_mm_sub_epi16(c, g));
  a = clamp_px(_mm_add_epi16(a, half));
  d = clamp_px(_mm_sub_epi16(d, half));
}

inline __m128i load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

inline void store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

// memcpy allows any alignment of p.
inline int32_t load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void light_filter_horizontal_sse2(PostprocState*, uint8_t* p, int32_t stride, const int32_t* tent) {
  const ptrdiff_t s = stride;
  __m128i a = load8(p - 2 * s), b = load8(p - s), c = load8(p), d = load8(p + s);
  light_lines(a, b, c, d, tent);
  store8(p - 2 * s, a);
  store8(p - s, b);
  store8(p, c);
  store8(p + s, d);
}

// Here p is the column of a, two left of the edge; the horizontal filter takes the row of c, just
// past it.
void light_filter_vertical_sse2(PostprocState*, uint8_t* p, int32_t stride, const int32_t* tent) {
  const ptrdiff_t s = stride;
  // Rows of four samples; transposed so that each vector holds one column of eight rows.
  const __m128i v0 = _mm_setr_epi32(load4(p), load4(p + s), load4(p + 2 * s), load4(p + 3 * s));
  const __m128i v1 =
      _mm_setr_epi32(load4(p + 4 * s), load4(p + 5 * s), load4(p + 6 * s), load4(p + 7 * s));
  // Each unpack halves the row distance within a column: 4 here, 2 in u0 and u1, 1 in ab and cd.
  const __m128i t0 = _mm_unpacklo_epi8(v0, v1);
  const __m128i t1 = _mm_unpackhi_epi8(v0, v1);
  const __m128i u0 = _mm_unpacklo_epi8(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi8(t0, t1);
  const __m128i ab = _mm_unpacklo_epi8(u0, u1);  // column 0 rows 0..7, then column 1
  const __m128i cd = _mm_unpackhi_epi8(u0, u1);
  const __m128i zero = _mm_setzero_si128();
  __m128i a = _mm_unpacklo_epi8(ab, zero), b = _mm_unpackhi_epi8(ab, zero);
  __m128i c = _mm_unpacklo_epi8(cd, zero), d = _mm_unpackhi_epi8(cd, zero);
  light_lines(a, b, c, d, tent);
  // Puts b in the high byte above a; a lane outside 0..255 would spill into its neighbour.
  const __m128i lo = _mm_or_si128(a, _mm_slli_epi16(b, 8));
  const __m128i hi = _mm_or_si128(c, _mm_slli_epi16(d, 8));
  const __m128i rows03 = _mm_unpacklo_epi16(lo, hi);
  const __m128i rows47 = _mm_unpackhi_epi16(lo, hi);
  alignas(16) uint8_t out[32];
  _mm_store_si128(reinterpret_cast<__m128i*>(out), rows03);
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 16), rows47);
  for (int r = 0; r < 8; ++r) std::memcpy(p + r * s, out + 4 * r, 4);
}

}  // namespace qdx
