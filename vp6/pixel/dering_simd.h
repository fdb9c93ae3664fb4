// The deringing pass on 16-byte vectors, shared by the SSE2 and the AVX2 kernels: the weights
// of two block rows at once in byte lanes, then each row from the top as the centre sample
// plus its weighted differences in 16 bits. Each of those files compiles it with its own
// instruction set, so everything here has internal linkage; include this only from *_sse2.cpp
// and *_avx2.cpp files.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/intops.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx::dering_simd {

static inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Eight bytes at a (low half) and eight at b (high half).
static inline __m128i load_pair(const uint8_t* a, const uint8_t* b) {
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(load8(a)), reinterpret_cast<const double*>(b)));
}

static inline __m128i abs_diff8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

struct WeightParams {
  __m128i base;  // M + 32
  __m128i cap;
  __m128i far;       // M + 96: a difference above it gives N
  __m128i negative;  // N, as bytes
};

// Signed byte weights of neighbours nb against samples p. Where e > M + 96, M + 32 - e is
// below 0, so the clipped weight is 0 there and N can be put in with an or.
template <bool kWeak>
static inline __m128i weights(__m128i nb, __m128i p, const WeightParams& w) {
  __m128i e = abs_diff8(nb, p);
  if (kWeak) e = _mm_adds_epu8(e, e);  // min(255, 2 e)
  const __m128i near = _mm_min_epu8(_mm_subs_epu8(w.base, e), w.cap);
  const __m128i is_far = _mm_subs_epu8(e, w.far);  // nonzero where e > M + 96
  return _mm_or_si128(near,
                      _mm_andnot_si128(_mm_cmpeq_epi8(is_far, _mm_setzero_si128()), w.negative));
}

// The low (row r) or high (row r + 1) eight signed bytes of a pair, widened.
static inline __m128i weights_lo(__m128i w) { return _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8); }
static inline __m128i weights_hi(__m128i w) { return _mm_srai_epi16(_mm_unpackhi_epi8(w, w), 8); }

// The weight parameters of quantiser q.
template <bool kWeak>
static inline WeightParams weight_params(int32_t q, const int32_t* modifier) {
  const int32_t qi = clamp(q, 0, 63);
  const int32_t m = modifier[qi];
  const int32_t n = kDeringNegative[qi];
  const int32_t three_m = 3 * m;
  const int32_t cap = kWeak ? (three_m < 24 ? three_m : 24) : (three_m < 32 ? three_m : 32);
  const auto byte = [](int32_t v) {
    return _mm_set1_epi8(static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
  };
  return WeightParams{byte(m + 32), byte(cap), byte(m + 96), _mm_set1_epi8(static_cast<char>(n))};
}

template <bool kWeak>
static inline void dering_pass(const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                               const int32_t* modifier) {
  const ptrdiff_t s = stride;
  const WeightParams wp = weight_params<kWeak>(q, modifier);

  // Every weight comes from the samples before the pass. Rows -1 .. 8 of the block's columns
  // in pairs (-1, 0), (1, 2) .. (7, 8) are read first; rows 2i and 2i + 1 and their left and
  // right columns are still as they were when their pair's weights are made, just before the
  // two rows are rewritten.
  __m128i odd_pairs[5];
#pragma GCC unroll 10
  for (int i = 0; i < 5; ++i) odd_pairs[i] = load_pair(src + (2 * i - 1) * s, src + 2 * i * s);

  // out = clamp(P + (sum of w (neighbour - P) + 64) >> 7): 128 P is a whole multiple of 128,
  // and the sum stays within 16 bits (each weight times a difference is at most 32 x 255).
  const __m128i zero = _mm_setzero_si128();
  const __m128i k64 = _mm_set1_epi16(64);
  __m128i up = _mm_unpacklo_epi8(odd_pairs[0], zero);  // row -1
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint8_t* row = src + 2 * i * s;
    const __m128i centre = load_pair(row, row + s);
    const __m128i lefts = load_pair(row - 1, row + s - 1);
    const __m128i rights = load_pair(row + 1, row + s + 1);
    // odd_pairs[i] holds rows 2i - 1, 2i (above), odd_pairs[i + 1] rows 2i + 1, 2i + 2 (below).
    const __m128i wu = weights<kWeak>(odd_pairs[i], centre, wp);
    const __m128i wd = weights<kWeak>(odd_pairs[i + 1], centre, wp);
    const __m128i wl = weights<kWeak>(lefts, centre, wp);
    const __m128i wr = weights<kWeak>(rights, centre, wp);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      const auto half = [h](__m128i v) {
        return h != 0 ? _mm_unpackhi_epi8(v, _mm_setzero_si128())
                      : _mm_unpacklo_epi8(v, _mm_setzero_si128());
      };
      const auto widen = [h](__m128i w) { return h != 0 ? weights_hi(w) : weights_lo(w); };
      const __m128i p = half(centre);
      __m128i sum = _mm_mullo_epi16(widen(wu), _mm_sub_epi16(up, p));
      sum =
          _mm_add_epi16(sum, _mm_mullo_epi16(widen(wd), _mm_sub_epi16(half(odd_pairs[i + 1]), p)));
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(widen(wl), _mm_sub_epi16(half(lefts), p)));
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(widen(wr), _mm_sub_epi16(half(rights), p)));
      const __m128i out = _mm_add_epi16(p, _mm_srai_epi16(_mm_add_epi16(sum, k64), 7));
      const __m128i bytes = _mm_packus_epi16(out, out);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * i + h) * s), bytes);
      up = _mm_unpacklo_epi8(bytes, zero);
    }
  }
}

}  // namespace qdx::dering_simd
