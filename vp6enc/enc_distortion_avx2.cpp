// AVX2 version of the macroblock's transformed differences: two horizontally adjacent 8x8
// blocks side by side, one in each half of the registers.
#include <immintrin.h>

#include "vp6enc/enc_kernels.h"
#include "vp6enc/enc_satd_simd.h"

namespace qdx {
namespace {

// Sixteen 16-bit lanes, two halves of eight.
struct Avx2Words {
  using V = __m256i;
  static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V abs16(V x) { return _mm256_abs_epi16(x); }
  static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
  // The 256-bit unpacks interleave within each 128-bit half, not across them, which is what keeps
  // the two blocks of satd8_pair apart through the transform.
  static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  static V unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
};

// Eight 16-bit lanes, with the three-operand forms and the absolute value instruction.
struct Ssse3Abs {
  static __m128i abs16(__m128i x) { return _mm_abs_epi16(x); }
};
using Avx2Words128 = enc_satd_simd::Words128<Ssse3Abs>;

// enc_satd8 of the blocks at a and a + 8 against p0 and p1 (stride 8), added.
[[gnu::always_inline]] inline uint32_t satd8_pair(const uint8_t* a, int32_t as, const uint8_t* p0,
                                                  const uint8_t* p1) {
  // Row r of the left block fills the low half of v[r], the same row of the right block the high
  // half.
  __m256i v[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m256i x =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + r * as)));
    // The source rows of both blocks are adjacent in memory and take one load, but the predictions
    // are separate arrays, so their rows are joined first to match.
    const __m128i y =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + 8 * r)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + 8 * r)));
    v[r] = _mm256_sub_epi16(x, _mm256_cvtepu8_epi16(y));
  }
  const __m256i m = enc_satd_simd::half_magnitudes<Avx2Words>(v);
  // Multiplying by one and adding neighbours widens the magnitudes to 32-bit sums, so that adding
  // up a whole block cannot overflow 16 bits.
  const __m256i s = _mm256_madd_epi16(m, _mm256_set1_epi16(1));
  // Each half is one block, rounded on its own as enc_satd8 rounds it.
  __m128i lo = _mm256_castsi256_si128(s), hi = _mm256_extracti128_si256(s, 1);
  __m128i both = _mm_hadd_epi32(lo, hi);  // lo0+lo1, lo2+lo3, hi0+hi1, hi2+hi3
  both = _mm_hadd_epi32(both, both);      // lo, hi, lo, hi
  const uint32_t left = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
  const uint32_t right = static_cast<uint32_t>(_mm_extract_epi32(both, 1));
  // The magnitudes add up to half the transform's sum, so each is doubled before the rounding. A
  // constant difference of 1 gives 32, and (64 + 2) >> 2 = 16, as in the scalar version. Rounding
  // the two blocks together could give another result.
  return ((2 * left + 2) >> 2) + ((2 * right + 2) >> 2);
}

}  // namespace

// A single block's row of 16-bit differences fills just eight lanes, so 128-bit registers suffice
// here.
uint32_t enc_satd8_avx2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  // The SSE2 version's steps.
  __m128i v[8];
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * as));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * bs));
    v[r] = _mm_sub_epi16(_mm_cvtepu8_epi16(x), _mm_cvtepu8_epi16(y));
  }
  return enc_satd_simd::satd8_of(enc_satd_simd::half_magnitudes<Avx2Words128>(v));
}

// Blocks 0 and 1 make the upper pair; 2 and 3, eight source rows further down, the lower.
uint32_t enc_satd_mb_avx2(const uint8_t* a, int32_t as, const uint8_t* p) {
  return satd8_pair(a, as, p, p + 64) + satd8_pair(a + 8 * as, as, p + 128, p + 192);
}

// Has loops of its own for widths 8 and 16 with an even number of rows, and passes other sizes to
// the SSE2 version.
uint32_t enc_sad_avx2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                      int32_t h) {
  if (w == 8 && !(h & 1)) {
    // Two rows per 128-bit half.
    __m128i acc = _mm_setzero_si128();
    // Each step reads two rows, so an odd h would read one row too many; the condition above keeps
    // it out.
    for (int32_t r = 0; r < h; r += 2, a += 2 * as, b += 2 * bs) {
      const __m128i x =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + as)));
      const __m128i y =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + bs)));
      // The instruction leaves one sum per eight bytes in a 64-bit lane, hence the 64-bit
      // additions and the two halves added at the end.
      acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) +
                                 _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
  }
  if (w != 16 || (h & 1)) return enc_sad_sse2(a, as, b, bs, w, h);
  // Two rows per register.
  __m256i acc = _mm256_setzero_si256();
  for (int32_t r = 0; r < h; r += 2, a += 2 * as, b += 2 * bs) {
    // The first row goes to the low half and the second to the high half, in the same order for
    // both pictures.
    const __m256i x = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + as)), 1);
    const __m256i y = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + bs)), 1);
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(x, y));
  }
  // Four partial sums are folded to two here and to one in the return.
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

// Bit i of the result is set when the magnitude of t[i] reaches the threshold, equality included.
// Reads 64 floats, with no alignment needed.
uint64_t enc_at_least_avx2(const float* t, float threshold) {
  // Clearing the top bit of a float drops its sign.
  const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 th = _mm256_set1_ps(threshold);
  uint64_t mask = 0;
  for (int r = 0; r < 64; r += 8) {
    // The comparison is ordered, so a NaN leaves its bit clear.
    const __m256 m = _mm256_cmp_ps(_mm256_and_ps(_mm256_loadu_ps(t + r), abs_mask), th, _CMP_GE_OQ);
    // Lane 2 of the step at r = 8 lands in bit 10. The mask is widened to 64 bits before the
    // shift, which goes up to 56.
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(m))) << r;
  }
  return mask;
}

}  // namespace qdx
