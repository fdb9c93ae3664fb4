// SSE2 versions of the block distortion measures.
#include <emmintrin.h>

#include <cstddef>

#include "vp6enc/enc_kernels.h"
#include "vp6enc/enc_satd_simd.h"

namespace qdx {
namespace {

// The absolute value of 16-bit lanes without SSSE3.
struct Sse2Abs {
  // The larger of x and -x. The negation of -32768 wraps to itself, so that one value would stay
  // negative.
  static __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
};
using Sse2Words = enc_satd_simd::Words128<Sse2Abs>;

}  // namespace

// Makes sixteen output samples per step from 32 of each row and leaves the rest to the scalar
// version, with the same rounding.
void enc_halve_rows_sse2(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
  // Sixteen samples of each row: the even ones and the odd ones as 16-bit lanes.
  const auto pairs = [&](const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // In each 16-bit lane the even sample is the low byte and the odd one the high byte, so mask
    // and shift split them and the addition yields horizontal pair sums of at most 510.
    return _mm_add_epi16(_mm_and_si128(v, low_bytes), _mm_srli_epi16(v, 8));
  };
  int32_t c = 0;
  for (; c + 16 <= n; c += 16) {
    // Two pair sums and the rounding reach at most 1022, which fits the lane and shifts down to
    // 255, so the packing below does not clip.
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * c), pairs(b + 2 * c)), two), 2);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * c + 16), pairs(b + 2 * c + 16)), two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(lo, hi));
  }
  // Up to fifteen outputs remain. The inputs advance two samples for each output, hence 2 * c
  // against c.
  enc_halve_rows_c(a + 2 * c, b + 2 * c, n - c, out + c);
}

void enc_cell_stats_sse2(const uint8_t* src, int32_t stride, int32_t cells, int32_t* sums,
                         int32_t* squares) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
  int32_t c = 0;
  // Four cells at a time: each row's samples as 16-bit lanes, summed and squared in pairs
  // (_mm_madd_epi16) over the four rows, then the two pairs of each cell added.
  for (; c + 4 <= cells; c += 4) {
    __m128i s_lo = zero, s_hi = zero, q_lo = zero, q_hi = zero;
    for (int32_t i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(i) * stride + 4 * c));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      // With ones as the second factor the multiply-add sums neighbouring samples. Each cell has
      // four samples in a row and so gets two partial sums, in adjacent lanes.
      s_lo = _mm_add_epi32(s_lo, _mm_madd_epi16(lo, ones));
      s_hi = _mm_add_epi32(s_hi, _mm_madd_epi16(hi, ones));
      // Multiplied by itself, the same step gives the sum of two neighbouring squares.
      q_lo = _mm_add_epi32(q_lo, _mm_madd_epi16(lo, lo));
      q_hi = _mm_add_epi32(q_hi, _mm_madd_epi16(hi, hi));
    }
    // Lanes 2k and 2k + 1 of (lo, hi) belong to cell k.
    const auto cells_of = [](__m128i lo, __m128i hi) {
      // The float casts only give access to the two-source shuffle and change no bits. The first
      // shuffle gathers the even lanes, the second the odd ones, so the addition yields cells 0 to
      // 3 in order.
      const __m128 a = _mm_castsi128_ps(lo), b = _mm_castsi128_ps(hi);
      return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                           _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + c), cells_of(s_lo, s_hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(squares + c), cells_of(q_lo, q_hi));
  }
  // The zero to three cells left over go to the scalar version, since a step here loads sixteen
  // bytes per row.
  enc_cell_stats_c(src + 4 * c, stride, cells - c, sums + c, squares + c);
}

// Gets the signed sum without signed arithmetic: source and prediction are totalled separately and
// subtracted at the end. Rows of 10 against rows of 12 give 640 - 768 = -128.
EncDiffStats enc_diff_stats_sse2(const uint8_t* src, int32_t stride, const uint8_t* pred) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sad = zero, sum_src = zero, sum_pred = zero, squares = zero;
  // Two rows per register.
  for (int r = 0; r < 8; r += 2, src += 2 * stride, pred += 16) {
    const __m128i s = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + stride)));
    // The prediction is stored without gaps, so one load takes two of its rows, while the source
    // rows are a stride apart.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred));
    sad = _mm_add_epi64(sad, _mm_sad_epu8(s, p));
    // The absolute difference from zero is the sample itself, which makes this a plain sum of
    // bytes.
    sum_src = _mm_add_epi64(sum_src, _mm_sad_epu8(s, zero));
    sum_pred = _mm_add_epi64(sum_pred, _mm_sad_epu8(p, zero));
    // The samples are widened before subtracting, because differences from -255 to 255 do not fit
    // a byte.
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(p, zero));
    squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
  }
  const auto halves = [](__m128i v) {
    return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  };
  // Folds the four 32-bit lanes into the lowest one, first by halves and then by neighbours.
  squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 8));
  squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
  return EncDiffStats{static_cast<uint32_t>(halves(sad)), halves(sum_src) - halves(sum_pred),
                      static_cast<uint32_t>(_mm_cvtsi128_si32(squares))};
}

uint32_t enc_sad_sse2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                      int32_t h) {
  __m128i acc = _mm_setzero_si128();
  // One row per step, so an odd height needs no special case at this width.
  if (w == 16) {
    for (int32_t r = 0; r < h; ++r, a += as, b += bs)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) +
                                 _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
  }
  // Widths other than 8 and 16 go to the scalar version before any row has been read.
  if (w != 8) return enc_sad_c(a, as, b, bs, w, h);
  // Two rows per register.
  for (int32_t r = 0; r + 1 < h; r += 2, a += 2 * as, b += 2 * bs) {
    const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + as)));
    const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + bs)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  // The loop stops before an unpaired last row and leaves a and b pointing at it. The 8-byte loads
  // clear the upper half, which therefore adds nothing.
  if (h & 1)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

// Interleaving with zero widens the bytes to 16 bits. The differences then go through the same
// shared steps as in the AVX2 version, which differs in how it widens and takes absolute values.
uint32_t enc_satd8_sse2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  __m128i v[8];
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * as));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * bs));
    v[r] = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
  }
  return enc_satd_simd::satd8_of(enc_satd_simd::half_magnitudes<Sse2Words>(v));
}

// Each block is rounded on its own before the sum, as in the scalar version, so the two agree on a
// macroblock.
uint32_t enc_satd_mb_sse2(const uint8_t* a, int32_t as, const uint8_t* p) {
  uint32_t s = 0;
  for (int k = 0; k < 4; ++k)
    s += enc_satd8_sse2(a + (k >> 1) * 8 * as + (k & 1) * 8, as, p + 64 * k, 8);
  return s;
}

// The prediction has a fixed stride of 8 and the output is 64 values in raster order. The store is
// unaligned, so `out` needs no particular alignment.
void enc_residual_sse2(const uint8_t* src, int32_t stride, const uint8_t* pred, int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + y * stride));
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + 8 * y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * y),
                     _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero)));
  }
}

}  // namespace qdx
