// SSE2 version of the sub-sample prediction: both filter lengths, one and two dimensions.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/predict_request.h"

namespace qdx {
namespace {

// One filter as 16-bit lane constants. Every four-tap set weighs the outer samples (-1, +2) by
// zero or less and the inner ones (0, +1) by zero or more, so the sum splits into a positive
// part (inner products plus the rounding term) and a negative part (outer products) that both
// stay inside 0..65535: their saturating difference, shifted, is the reference's clamped value
// before the clamp to 255.
struct Filter {
  __m128i inner0, inner1, outer0, outer1;
};

Filter filter_for(int32_t fraction, bool four, int32_t bank) {
  const int32_t f = fraction & 7;
  if (four) {
    const int16_t* t = kBicubicTaps[bank][f];
    return {_mm_set1_epi16(t[1]), _mm_set1_epi16(t[2]), _mm_set1_epi16(static_cast<int16_t>(-t[0])),
            _mm_set1_epi16(static_cast<int16_t>(-t[3]))};
  }
  const __m128i zero = _mm_setzero_si128();
  return {_mm_set1_epi16(kBilinearTaps[f][0]), _mm_set1_epi16(kBilinearTaps[f][1]), zero, zero};
}

inline __m128i widen8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

// The filter over four sample vectors (-1, 0, +1, +2); the result lies in 0..511 (not clamped).
template <bool Four>
inline __m128i apply(const Filter& k, __m128i m1, __m128i p0, __m128i p1, __m128i p2) {
  const __m128i pos =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(p0, k.inner0), _mm_mullo_epi16(p1, k.inner1)),
                    _mm_set1_epi16(64));
  if (!Four) return _mm_srli_epi16(pos, 7);
  const __m128i neg = _mm_add_epi16(_mm_mullo_epi16(m1, k.outer0), _mm_mullo_epi16(p2, k.outer1));
  return _mm_srli_epi16(_mm_subs_epu16(pos, neg), 7);
}

// The horizontal filter of the eight samples from p: reads p - 1 .. p + 9 for four taps, p ..
// p + 8 for two, as the reference does.
template <bool Four>
inline __m128i horizontal(const Filter& k, const uint8_t* p) {
  if (!Four) return apply<false>(k, __m128i{}, widen8(p), widen8(p + 1), __m128i{});
  return apply<true>(k, widen8(p - 1), widen8(p), widen8(p + 1), widen8(p + 2));
}

inline void store_rows(uint8_t* out, __m128i r0, __m128i r1) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(r0, r1));
}

template <bool Four>
void filter_horizontal(const uint8_t* s, uint8_t* out, ptrdiff_t stride, const Filter& k) {
#pragma GCC unroll 11
  for (int r = 0; r < 8; r += 2, s += 2 * stride, out += 16)
    store_rows(out, horizontal<Four>(k, s), horizontal<Four>(k, s + stride));
}

// The vertical filter over rows held as 16-bit vectors; rows[0] is row -1.
template <bool Four>
void vertical(const Filter& k, const __m128i* rows, uint8_t* out) {
  __m128i o[8];
#pragma GCC unroll 11
  for (int r = 0; r < 8; ++r) o[r] = apply<Four>(k, rows[r], rows[r + 1], rows[r + 2], rows[r + 3]);
#pragma GCC unroll 11
  for (int r = 0; r < 8; r += 2, out += 16) store_rows(out, o[r], o[r + 1]);
}

template <bool Four>
void filter_vertical(const uint8_t* s, uint8_t* out, ptrdiff_t stride, const Filter& k) {
  __m128i rows[11];
  const int first = Four ? 0 : 1;  // two taps read rows 0..8 only
  const int last = Four ? 11 : 10;
#pragma GCC unroll 11
  for (int i = first; i < last; ++i) rows[i] = widen8(s + (i - 1) * stride);
  vertical<Four>(k, rows, out);
}

// Horizontal pass into clamped samples kept in registers (rows -1..9 for four taps, 0..8 for
// two), then the vertical pass over them.
template <bool Four>
void filter_2d(const uint8_t* s, uint8_t* out, ptrdiff_t stride, const Filter& kx,
               const Filter& ky) {
  __m128i rows[11];
  const __m128i max = _mm_set1_epi16(255);
  const int first = Four ? 0 : 1;
  const int last = Four ? 11 : 10;
#pragma GCC unroll 11
  for (int i = first; i < last; ++i)
    rows[i] = _mm_min_epi16(horizontal<Four>(kx, s + (i - 1) * stride), max);
  vertical<Four>(ky, rows, out);
}

template <bool Four>
void predict(const uint8_t* s, ptrdiff_t d, uint8_t* out, ptrdiff_t w, const Filter& kx,
             const Filter& ky) {
  if (d == 1) {
    filter_horizontal<Four>(s, out, w, kx);
  } else if (d == w) {
    filter_vertical<Four>(s, out, w, ky);
  } else if (d == w - 1) {
    filter_2d<Four>(s - 1, out, w, kx, ky);
  } else if (d == w + 1) {
    filter_2d<Four>(s, out, w, kx, ky);
  }
  // Any other distance is no position this predictor serves: the output is left alone.
}

}  // namespace

void predict_subpel_sse2(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                         int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank) {
  const SubpelRequest req = subpel_request(a, b, bank);
  const uint8_t* s = req.s;
  const ptrdiff_t d = req.d;
  if (d == 0) return;
  const bool four = bicubic != 0;
  const int32_t k = req.bank;
  const Filter kx = filter_for(fx, four, k);
  const Filter ky = filter_for(fy, four, k);
  if (four)
    predict<true>(s, d, out, stride, kx, ky);
  else
    predict<false>(s, d, out, stride, kx, ky);
}

}  // namespace qdx
