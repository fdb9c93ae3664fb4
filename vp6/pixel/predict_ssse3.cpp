// SSSE3 version of the sub-sample prediction: pairs of samples times pairs of taps in one step.
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/predict_request.h"
#include "vp6/pixel/predict_pair_taps.h"

namespace qdx {
namespace {

// One filter (predict_pair_taps) in eight 16-bit lanes.
struct Filter {
  __m128i taps01, taps23, bias, k;
  bool identity;
};

inline Filter filter_for(int32_t fraction, bool four, int32_t bank) {
  const PairTaps t = predict_pair_taps(fraction, four, bank);
  return {_mm_set1_epi16(t.taps01), _mm_set1_epi16(t.taps23), _mm_set1_epi16(t.bias),
          _mm_set1_epi16(t.k), t.identity};
}

// Every filter as lane vectors, built once: four taps by bank and fraction, two by fraction.
struct FilterSet {
  Filter four[kFilterBanks][8];
  Filter two[8];
};

const FilterSet& filters() {
  static const FilterSet set = [] {
    FilterSet t{};
    for (int32_t bank = 0; bank < kFilterBanks; ++bank)
      for (int32_t f = 0; f < 8; ++f) t.four[bank][f] = filter_for(f, true, bank);
    for (int32_t f = 0; f < 8; ++f) t.two[f] = filter_for(f, false, 0);
    return t;
  }();
  return set;
}

inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The filter over interleaved sample pairs: lo holds (x-1, x) pairs (two taps: (x, x+1)), hi
// (x+1, x+2); the result lies in 0..511 (not clamped).
template <bool Four>
inline __m128i apply(const Filter& k, __m128i lo, __m128i hi) {
  if (!Four) return _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(lo, k.taps01), k.bias), 7);
  const __m128i sum =
      _mm_add_epi16(_mm_maddubs_epi16(lo, k.taps01), _mm_maddubs_epi16(hi, k.taps23));
  return _mm_subs_epu16(_mm_srli_epi16(_mm_add_epi16(sum, k.bias), 7), k.k);
}

// The horizontal filter of the eight samples from p (reads as the reference does).
template <bool Four>
inline __m128i horizontal(const Filter& k, const uint8_t* p) {
  if (k.identity) return _mm_unpacklo_epi8(load8(p), _mm_setzero_si128());
  if (!Four) return apply<false>(k, _mm_unpacklo_epi8(load8(p), load8(p + 1)), __m128i{});
  return apply<true>(k, _mm_unpacklo_epi8(load8(p - 1), load8(p)),
                     _mm_unpacklo_epi8(load8(p + 1), load8(p + 2)));
}

inline void store_rows(uint8_t* out, __m128i r0, __m128i r1) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(r0, r1));
}

// The vertical filter over rows of bytes in the low halves of rows[0..10] (rows[0] is row -1;
// two taps use rows[1..9]).
template <bool Four>
void vertical(const Filter& k, const __m128i* rows, uint8_t* out) {
  __m128i o[8];
  if (k.identity) {
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) o[r] = _mm_unpacklo_epi8(rows[r + 1], _mm_setzero_si128());
  } else if (!Four) {
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
      o[r] = apply<false>(k, _mm_unpacklo_epi8(rows[r + 1], rows[r + 2]), __m128i{});
  } else {
    __m128i pairs[10];  // pairs[i]: rows i - 1 and i
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) pairs[i] = _mm_unpacklo_epi8(rows[i], rows[i + 1]);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) o[r] = apply<true>(k, pairs[r], pairs[r + 2]);
  }
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2, out += 16) store_rows(out, o[r], o[r + 1]);
}

template <bool Four>
void predict(const uint8_t* s, ptrdiff_t d, uint8_t* out, ptrdiff_t w, const Filter& kx,
             const Filter& ky) {
  __m128i rows[11];
  const int first = Four ? 0 : 1;  // two taps read rows 0..8 only
  const int last = Four ? 11 : 10;
  if (d == 1) {
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2, s += 2 * w, out += 16)
      store_rows(out, horizontal<Four>(kx, s), horizontal<Four>(kx, s + w));
    return;
  }
  if (d == w) {
#pragma GCC unroll 11
    for (int i = first; i < last; ++i) rows[i] = load8(s + (i - 1) * w);
  } else if (d == w - 1 || d == w + 1) {
    // Horizontal pass into clamped samples, then the vertical pass over them.
    const uint8_t* t = d == w - 1 ? s - 1 : s;
#pragma GCC unroll 11
    for (int i = first; i < last; ++i) {
      const __m128i h = horizontal<Four>(kx, t + (i - 1) * w);
      rows[i] = _mm_packus_epi16(h, h);
    }
  } else {
    return;  // no position this predictor serves: the output is left alone
  }
  vertical<Four>(ky, rows, out);
}

}  // namespace

void predict_subpel_ssse3(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                          int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank) {
  const SubpelRequest req = subpel_request(a, b, bank);
  const uint8_t* s = req.s;
  const ptrdiff_t d = req.d;
  if (d == 0) return;
  const bool four = bicubic != 0;
  const int32_t k = req.bank;
  const FilterSet& set = filters();
  const Filter& kx = four ? set.four[k][fx & 7] : set.two[fx & 7];
  const Filter& ky = four ? set.four[k][fy & 7] : set.two[fy & 7];
  if (four)
    predict<true>(s, d, out, stride, kx, ky);
  else
    predict<false>(s, d, out, stride, kx, ky);
}

}  // namespace qdx
