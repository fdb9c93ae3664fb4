// AVX2 version of the sub-sample prediction: two rows per register in both passes. The arithmetic
// is the SSSE3 version's (byte-pair taps through _mm256_maddubs_epi16, the biased sum and its
// shift), so the bytes are the same; positions with a pass-through filter go to that version.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/predict_request.h"
#include "vp6/pixel/predict_pair_taps.h"

namespace qdx {
namespace {

// One filter (predict_pair_taps) in sixteen 16-bit lanes.
struct Filter {
  __m256i taps01, taps23, bias, k;
  bool identity;
};

inline Filter filter_for(int32_t fraction, bool four, int32_t bank) {
  const PairTaps t = predict_pair_taps(fraction, four, bank);
  return {_mm256_set1_epi16(t.taps01), _mm256_set1_epi16(t.taps23), _mm256_set1_epi16(t.bias),
          _mm256_set1_epi16(t.k), t.identity};
}

struct FilterSet {
  Filter four[kFilterBanks][8];
  Filter two[8];
};

// Out of line, so that the callers keep a plain frame.
__attribute__((noinline)) const FilterSet* build_filters() {
  static FilterSet t{};
  for (int32_t bank = 0; bank < kFilterBanks; ++bank)
    for (int32_t f = 0; f < 8; ++f) t.four[bank][f] = filter_for(f, true, bank);
  for (int32_t f = 0; f < 8; ++f) t.two[f] = filter_for(f, false, 0);
  return &t;
}

const FilterSet& filters() {
  static const FilterSet* const set = build_filters();
  return *set;
}

template <bool Four>
inline __m256i apply(const Filter& k, __m256i lo, __m256i hi) {
  if (!Four)
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(lo, k.taps01), k.bias), 7);
  const __m256i sum =
      _mm256_add_epi16(_mm256_maddubs_epi16(lo, k.taps01), _mm256_maddubs_epi16(hi, k.taps23));
  return _mm256_subs_epu16(_mm256_srli_epi16(_mm256_add_epi16(sum, k.bias), 7), k.k);
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// Rows p and q as the low and high eight bytes.
inline __m128i load8x2(const uint8_t* p, const uint8_t* q) {
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(load8(p)), reinterpret_cast<const double*>(q)));
}
inline __m256i join(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Byte shuffles that turn sixteen samples into (x + o, x + o + 1) pairs for x = 0..7 in each lane.
template <int O0, int O1>
inline __m256i pairs_mask() {
  return _mm256_setr_epi8(O0, O0 + 1, O0 + 1, O0 + 2, O0 + 2, O0 + 3, O0 + 3, O0 + 4, O0 + 4,
                          O0 + 5, O0 + 5, O0 + 6, O0 + 6, O0 + 7, O0 + 7, O0 + 8, O1, O1 + 1,
                          O1 + 1, O1 + 2, O1 + 2, O1 + 3, O1 + 3, O1 + 4, O1 + 4, O1 + 5, O1 + 5,
                          O1 + 6, O1 + 6, O1 + 7, O1 + 7, O1 + 8);
}

// The horizontal filter of rows p (low lane) and q (high lane), eight samples each from the
// row's position 0, as 16-bit values in 0..511. A row loads sixteen bytes from its first tap;
// the last row of a block (Last: q) loads them so that they end at its last tap, as no row
// after it may be read.
template <bool Four, bool Last>
inline __m256i horizontal2(const Filter& k, const uint8_t* p, const uint8_t* q) {
  constexpr int kLead = Four ? 1 : 0;            // taps before position 0
  constexpr int kSpan = Four ? 11 : 9;           // bytes the filter reads
  constexpr int kShift = Last ? 16 - kSpan : 0;  // the last row's bytes start here
  const __m256i v = join(load16(p - kLead), load16(q - kLead - kShift));
  const __m256i lo = _mm256_shuffle_epi8(v, pairs_mask<0, kShift>());
  if (!Four) return apply<false>(k, lo, lo);
  const __m256i hi = _mm256_shuffle_epi8(v, pairs_mask<2, kShift + 2>());
  return apply<true>(k, lo, hi);
}

// The last row alone, in both lanes (loaded as a block's last row is).
template <bool Four>
inline __m256i horizontal1(const Filter& k, const uint8_t* p) {
  constexpr int kLead = Four ? 1 : 0;
  constexpr int kShift = 16 - (Four ? 11 : 9);
  const __m256i v = _mm256_broadcastsi128_si256(load16(p - kLead - kShift));
  const __m256i lo = _mm256_shuffle_epi8(v, pairs_mask<kShift, kShift>());
  if (!Four) return apply<false>(k, lo, lo);
  const __m256i hi = _mm256_shuffle_epi8(v, pairs_mask<kShift + 2, kShift + 2>());
  return apply<true>(k, lo, hi);
}

// (r, r + 1) byte pairs in each lane from q = [rows r - 1 | r] [rows r | r + 1] (eight bytes
// each), the layout of the vertical pass's taps.
inline __m256i interleave_rows(__m256i q) {
  const __m256i m = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1,
                                     9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return _mm256_shuffle_epi8(q, m);
}

// Stores output rows r..r + 3 from the 16-bit rows (r | r + 1) and (r + 2 | r + 3).
inline void store4(uint8_t* out, __m256i a, __m256i b) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// The vertical pass over the tap layouts t[j] = pairs of rows (2j - 1, 2j) | (2j, 2j + 1) for
// four taps (j = 0..4), (2j, 2j + 1) | (2j + 1, 2j + 2) for two (j = 0..3).
template <bool Four>
inline void vertical(const Filter& k, const __m256i* t, uint8_t* out) {
  __m256i o[4];
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) o[j] = apply<Four>(k, t[j], Four ? t[j + 1] : t[j]);
  store4(out, o[0], o[1]);
  store4(out + 32, o[2], o[3]);
}

template <bool Four>
__attribute__((noinline)) void predict(const uint8_t* s, ptrdiff_t d, uint8_t* out, ptrdiff_t w,
                                       const Filter& kx, const Filter& ky) {
  constexpr int kFirst = Four ? -1 : 0;  // first row the vertical taps read
  if (d == 1) {
    __m256i h[4];
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
      h[j] = horizontal2<Four, false>(kx, s + 2 * j * w, s + (2 * j + 1) * w);
    h[3] = horizontal2<Four, true>(kx, s + 6 * w, s + 7 * w);
    store4(out, h[0], h[1]);
    store4(out + 32, h[2], h[3]);
    return;
  }
  __m256i t[5];
  constexpr int kLayouts = Four ? 5 : 4;
  if (d == w) {
#pragma GCC unroll 5
    for (int j = 0; j < kLayouts; ++j) {
      const uint8_t* r = s + (2 * j + kFirst) * w;
      t[j] = interleave_rows(join(load8x2(r, r + w), load8x2(r + w, r + 2 * w)));
    }
  } else {
    // Horizontal pass over rows kFirst .. 9 (four taps) or 0 .. 8 (two), in pairs and the
    // last alone, then each layout from two neighbouring pairs.
    const uint8_t* r = (d == w - 1 ? s - 1 : s) + kFirst * w;
    __m256i h[6];
#pragma GCC unroll 5
    for (int j = 0; j < kLayouts; ++j)
      h[j] = horizontal2<Four, false>(kx, r + 2 * j * w, r + (2 * j + 1) * w);
    h[kLayouts] = horizontal1<Four>(kx, r + 2 * kLayouts * w);
#pragma GCC unroll 5
    for (int j = 0; j < kLayouts; ++j) {
      const __m256i next = _mm256_permute2x128_si256(h[j], h[j + 1], 0x21);
      t[j] = interleave_rows(_mm256_packus_epi16(h[j], next));
    }
  }
  vertical<Four>(ky, t, out);
}

}  // namespace

void predict_subpel_avx2(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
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
  const ptrdiff_t w = stride;
  // Rows are read sixteen bytes wide, which needs rows at least that far apart; pass-through
  // filters are no case the decoder asks for.
  const bool x_used = d != w, y_used = d != 1;
  if (w < 16 || (x_used && kx.identity) || (y_used && ky.identity)) {
    predict_subpel_ssse3(a, b, out, stride, fx, fy, bicubic, bank);
    return;
  }
  if (d != 1 && d != w && d != w - 1 && d != w + 1) return;  // no position served
  if (four)
    predict<true>(s, d, out, w, kx, ky);
  else
    predict<false>(s, d, out, w, kx, ky);
}

}  // namespace qdx
