// Building blocks of the SSE2 and the AVX2 loop filters of the 12x12 prediction copy: the
// gathers and scatters of the samples across a vertical edge. Each of those files compiles them
// with its own instruction set, so everything here has internal linkage; include this only from
// *_sse2.cpp and *_avx2.cpp files.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qdx::loop_filter_simd {

static inline __m128i load4(const uint8_t* p) {
  int32_t v = 0;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Four rows of four bytes (p - 2 .. p + 1) as a0..a3 b0..b3 c0..c3 d0..d3.
static inline __m128i gather4(const uint8_t* p, ptrdiff_t stride) {
  const __m128i r01 = _mm_unpacklo_epi8(load4(p - 2), load4(p - 2 + stride));
  const __m128i r23 = _mm_unpacklo_epi8(load4(p - 2 + 2 * stride), load4(p - 2 + 3 * stride));
  return _mm_unpacklo_epi16(r01, r23);
}

// Stores 16-bit lanes I .. End - 1 of v as two bytes each, one row apart, from row.
template <int I, int End>
static inline void store_pairs(uint8_t* row, ptrdiff_t stride, __m128i v) {
  if constexpr (I < End) {
    const auto pair = static_cast<uint16_t>(_mm_extract_epi16(v, I));
    std::memcpy(row + I * stride, &pair, 2);
    store_pairs<I + 1, End>(row, stride, v);
  }
}

}  // namespace qdx::loop_filter_simd
