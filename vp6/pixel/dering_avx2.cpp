// AVX2 versions of the deringing passes: the weights as in vp6/pixel/dering_simd.h two
// neighbours at a time, the down, left and right terms of two rows at once in 16-bit lanes, then
// each row's up term in turn (the row above is the one just rewritten).
#include <immintrin.h>

#include "vp6/pixel/dering.h"
#include "vp6/pixel/dering_simd.h"

namespace qdx {
namespace {

using dering_simd::load_pair;

struct WeightParams256 {
  __m256i base, cap, far, negative;  // as in dering_simd::WeightParams
};

inline __m256i abs_diff8(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// dering_simd::weights on 32 byte lanes.
template <bool kWeak>
inline __m256i weights(__m256i nb, __m256i p, const WeightParams256& w) {
  __m256i e = abs_diff8(nb, p);
  if (kWeak) e = _mm256_adds_epu8(e, e);
  const __m256i near = _mm256_min_epu8(_mm256_subs_epu8(w.base, e), w.cap);
  const __m256i is_far = _mm256_subs_epu8(e, w.far);
  return _mm256_or_si256(
      near, _mm256_andnot_si256(_mm256_cmpeq_epi8(is_far, _mm256_setzero_si256()), w.negative));
}

inline __m256i join(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

template <bool kWeak>
void dering_pass_avx2(const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  const ptrdiff_t s = stride;
  const dering_simd::WeightParams w16 = dering_simd::weight_params<kWeak>(q, modifier);
  const WeightParams256 wp{
      _mm256_broadcastsi128_si256(w16.base), _mm256_broadcastsi128_si256(w16.cap),
      _mm256_broadcastsi128_si256(w16.far), _mm256_broadcastsi128_si256(w16.negative)};

  // Every weight comes from the samples before the pass (see dering_simd::dering_pass).
  __m128i odd_pairs[5];
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) odd_pairs[i] = load_pair(src + (2 * i - 1) * s, src + 2 * i * s);

  // The 16-bit sum of w (neighbour - P) is exact, so the order of its terms does not matter.
  const __m128i zero = _mm_setzero_si128();
  const __m128i k64 = _mm_set1_epi16(64);
  __m128i up = _mm_unpacklo_epi8(odd_pairs[0], zero);  // row -1
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint8_t* row = src + 2 * i * s;
    const __m128i centre = load_pair(row, row + s);
    const __m128i lefts = load_pair(row - 1, row + s - 1);
    const __m128i rights = load_pair(row + 1, row + s + 1);
    // Up and down weights in one vector, left and right in the other.
    const __m256i centres = _mm256_broadcastsi128_si256(centre);
    const __m256i w_ud = weights<kWeak>(join(odd_pairs[i], odd_pairs[i + 1]), centres, wp);
    const __m256i w_lr = weights<kWeak>(join(lefts, rights), centres, wp);
    const __m128i wu = _mm256_castsi256_si128(w_ud), wd = _mm256_extracti128_si256(w_ud, 1);
    const __m128i wl = _mm256_castsi256_si128(w_lr), wr = _mm256_extracti128_si256(w_lr, 1);
    const __m256i p = _mm256_cvtepu8_epi16(centre);
    const auto term = [&p](__m128i w, __m128i nb) {
      return _mm256_mullo_epi16(_mm256_cvtepi8_epi16(w),
                                _mm256_sub_epi16(_mm256_cvtepu8_epi16(nb), p));
    };
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(term(wd, odd_pairs[i + 1]), term(wl, lefts)), term(wr, rights));
    const __m256i wu16 = _mm256_cvtepi8_epi16(wu);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const auto lane = [h](__m256i v) {
        return h != 0 ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v);
      };
      const __m128i ph = lane(p);
      const __m128i total =
          _mm_add_epi16(lane(sum), _mm_mullo_epi16(lane(wu16), _mm_sub_epi16(up, ph)));
      const __m128i out = _mm_add_epi16(ph, _mm_srai_epi16(_mm_add_epi16(total, k64), 7));
      const __m128i bytes = _mm_packus_epi16(out, out);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * i + h) * s), bytes);
      up = _mm_unpacklo_epi8(bytes, zero);
    }
  }
}

}  // namespace

void dering_strong_avx2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                        const int32_t* modifier) {
  dering_pass_avx2<false>(src, dst, stride, q, modifier);
}

void dering_weak_avx2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  dering_pass_avx2<true>(src, dst, stride, q, modifier);
}

}  // namespace qdx
