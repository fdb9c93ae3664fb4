// The Hadamard transform of the SIMD SATD measures, shared by the SSE2 and the AVX2 files: L
// names a register of 16-bit lanes, eight to a 128-bit half (L::V), with static add16, sub16,
// abs16, max16 and the unpacklo/unpackhi of 16, 32 and 64 bits, which work within each half.
// A version passes a lane type of its own file's unnamed namespace and every function here has
// internal linkage, so each file compiles its own copy with its own instruction set; include
// this only from *_sse2.cpp and *_avx2.cpp files.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace qdx::enc_satd_simd {

// Eight 16-bit lanes in one 128-bit register; A (a type of the including file's unnamed
// namespace) gives abs16.
template <class A>
struct Words128 {
  using V = __m128i;
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V abs16(V x) { return A::abs16(x); }
  static V max16(V a, V b) { return _mm_max_epi16(a, b); }
  static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V unpackhi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};

// One butterfly of the Hadamard transform on two registers, lane-wise.
template <class L>
[[gnu::always_inline]] inline void butterfly(typename L::V& x, typename L::V& y) {
  const typename L::V s = L::add16(x, y);
  y = L::sub16(x, y);
  x = s;
}

// One stage of butterflies across v[0..7], lane-wise: v[i] and v[i + d] for every i without
// bit d (d = 1, 2 or 4; the stages commute).
template <class L>
[[gnu::always_inline]] inline void stage(typename L::V* v, int d) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    if (!(i & d)) butterfly<L>(v[i], v[i + d]);
}

// The 8x8 block of each half of v[0..7] (row r in v[r]) transposed.
template <class L>
[[gnu::always_inline]] inline void transpose8(typename L::V* v) {
  using V = typename L::V;
  const V a0 = L::unpacklo16(v[0], v[1]), a1 = L::unpackhi16(v[0], v[1]);
  const V a2 = L::unpacklo16(v[2], v[3]), a3 = L::unpackhi16(v[2], v[3]);
  const V a4 = L::unpacklo16(v[4], v[5]), a5 = L::unpackhi16(v[4], v[5]);
  const V a6 = L::unpacklo16(v[6], v[7]), a7 = L::unpackhi16(v[6], v[7]);
  const V b0 = L::unpacklo32(a0, a2), b1 = L::unpackhi32(a0, a2);
  const V b2 = L::unpacklo32(a1, a3), b3 = L::unpackhi32(a1, a3);
  const V b4 = L::unpacklo32(a4, a6), b5 = L::unpackhi32(a4, a6);
  const V b6 = L::unpacklo32(a5, a7), b7 = L::unpackhi32(a5, a7);
  v[0] = L::unpacklo64(b0, b4);
  v[1] = L::unpackhi64(b0, b4);
  v[2] = L::unpacklo64(b1, b5);
  v[3] = L::unpackhi64(b1, b5);
  v[4] = L::unpacklo64(b2, b6);
  v[5] = L::unpackhi64(b2, b6);
  v[6] = L::unpacklo64(b3, b7);
  v[7] = L::unpackhi64(b3, b7);
}

// The Hadamard transform of each half's 8x8 block of differences (row r in v[r], overwritten),
// as eight 16-bit lanes a half whose sum, doubled, is the sum of the half's transform
// magnitudes. Differences stay within 16 bits
// through both axes (at most 64 x 255); the last stage is summed in magnitude,
// |x + y| + |x - y| = 2 max(|x|, |y|), and each maximum is at most 32 x 255, so four of them
// still fit 16 bits.
template <class L>
[[gnu::always_inline]] inline typename L::V half_magnitudes(typename L::V* v) {
  stage<L>(v, 1), stage<L>(v, 2), stage<L>(v, 4);
  transpose8<L>(v);
  stage<L>(v, 1), stage<L>(v, 2);
  typename L::V m = L::max16(L::abs16(v[0]), L::abs16(v[4]));
  m = L::add16(m, L::max16(L::abs16(v[1]), L::abs16(v[5])));
  m = L::add16(m, L::max16(L::abs16(v[2]), L::abs16(v[6])));
  m = L::add16(m, L::max16(L::abs16(v[3]), L::abs16(v[7])));
  return m;
}

// enc_satd8 of one block from its half_magnitudes m: the magnitudes' sum, divided by 4 and
// rounded.
static inline uint32_t satd8_of(__m128i m) {
  __m128i acc = _mm_madd_epi16(m, _mm_set1_epi16(1));
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 8));
  acc = _mm_add_epi32(acc, _mm_srli_si128(acc, 4));
  return (2 * static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) + 2) >> 2;
}

}  // namespace qdx::enc_satd_simd
