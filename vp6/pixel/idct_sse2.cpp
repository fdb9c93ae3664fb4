// SSE2 versions of the dequantisation and the 8x8 inverse transform in its four variants.
//
// The transform runs in 16-bit lanes, eight rows or columns at a time. That is exact whenever no
// value of either pass leaves the 16-bit range: every intermediate value is a combination of the
// block's inputs with weights of at most 1 (plus a few units of rounding), so a block whose
// dequantised inputs add up in magnitude to at most kExactSum is exact here; any other block
// goes to the scalar reference, which gives the wrapped results of the format.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

constexpr int32_t kExactSum = 32000;

// The zero flags below fold only once everything is inlined into each variant.
#define QDX_INLINE inline __attribute__((always_inline))

// (c * x) >> 16 for one of the transform constants; c >= 32768 is c - 65536 plus x.
template <uint16_t C>
QDX_INLINE __m128i mul(__m128i x) {
  if constexpr (C >= 32768) {
    return _mm_add_epi16(_mm_mulhi_epi16(x, _mm_set1_epi16(static_cast<int16_t>(C - 65536))), x);
  } else {
    return _mm_mulhi_epi16(x, _mm_set1_epi16(static_cast<int16_t>(C)));
  }
}

// The 8-point transform of the reference across eight lanes at once, inputs x[0..N-1] (the
// others are zero, and the terms they would give are dropped at compile time).
template <int N>
QDX_INLINE void idct8(const __m128i* x, __m128i* y) {
  const __m128i zero = _mm_setzero_si128();
  // The input k times C, zero for an absent input.
  auto term = [&]<uint16_t C, int K>() {
    if constexpr (K < N)
      return mul<C>(x[K]);
    else
      return zero;
  };

  const __m128i a =
      _mm_add_epi16(term.template operator()<kIdctC1, 1>(), term.template operator()<kIdctC7, 7>());
  const __m128i b =
      _mm_sub_epi16(term.template operator()<kIdctC7, 1>(), term.template operator()<kIdctC1, 7>());
  const __m128i c =
      _mm_add_epi16(term.template operator()<kIdctC3, 3>(), term.template operator()<kIdctC5, 5>());
  const __m128i d =
      _mm_sub_epi16(term.template operator()<kIdctC3, 5>(), term.template operator()<kIdctC5, 3>());
  __m128i ad, bd;
  if constexpr (N > 3) {
    ad = mul<kIdctC4>(_mm_sub_epi16(a, c));
    bd = mul<kIdctC4>(_mm_sub_epi16(b, d));
  } else {  // c and d are zero
    ad = mul<kIdctC4>(a);
    bd = mul<kIdctC4>(b);
  }
  const __m128i cd = _mm_add_epi16(a, c);
  const __m128i dd = _mm_add_epi16(b, d);
  __m128i e, f;
  if constexpr (N > 4) {
    e = mul<kIdctC4>(_mm_add_epi16(x[0], x[4]));
    f = mul<kIdctC4>(_mm_sub_epi16(x[0], x[4]));
  } else {  // x[4] is zero
    e = mul<kIdctC4>(x[0]);
    f = e;
  }
  const __m128i g =
      _mm_add_epi16(term.template operator()<kIdctC2, 2>(), term.template operator()<kIdctC6, 6>());
  const __m128i h =
      _mm_sub_epi16(term.template operator()<kIdctC6, 2>(), term.template operator()<kIdctC2, 6>());
  const __m128i ed = _mm_sub_epi16(e, g);
  const __m128i gd = _mm_add_epi16(e, g);
  const __m128i add = _mm_add_epi16(f, ad);
  const __m128i bdd = _mm_sub_epi16(bd, h);
  const __m128i fd = _mm_sub_epi16(f, ad);
  const __m128i hd = _mm_add_epi16(bd, h);
  y[0] = _mm_add_epi16(gd, cd);
  y[1] = _mm_add_epi16(add, hd);
  y[2] = _mm_sub_epi16(add, hd);
  y[3] = _mm_add_epi16(ed, dd);
  y[4] = _mm_sub_epi16(ed, dd);
  y[5] = _mm_add_epi16(fd, bdd);
  y[6] = _mm_sub_epi16(fd, bdd);
  y[7] = _mm_sub_epi16(gd, cd);
}

// Transposes the 8x8 block of 16-bit lanes in r.
QDX_INLINE void transpose(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Both passes over dequantised columns: col[k] holds input column k (lane r = row r), nonzero
// only for k < N and rows < N.
template <int N>
QDX_INLINE void transform(const __m128i* col, int16_t* residual) {
  __m128i m[8], y[8];
  idct8<N>(col, m);  // every row at once: m[k] is output column k of the first pass
  transpose(m);      // m[r] is row r of the first pass; rows from N on are zero
  idct8<N>(m, y);
  const __m128i round = _mm_set1_epi16(8);
  for (int r = 0; r < 8; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + 8 * r),
                     _mm_srai_epi16(_mm_add_epi16(y[r], round), 4));
}

// Sum of the lanes' magnitudes over Count vectors, saturated far above kExactSum.
template <int Count>
inline int32_t magnitude_sum(const __m128i* v) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
#pragma GCC unroll 8
  for (int i = 0; i < Count; ++i)
    acc = _mm_adds_epu16(acc, _mm_max_epi16(v[i], _mm_subs_epi16(zero, v[i])));
  __m128i s = _mm_add_epi32(_mm_unpacklo_epi16(acc, zero), _mm_unpackhi_epi16(acc, zero));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

#undef QDX_INLINE

}  // namespace

// The coefficient layout (coeff_slot) keeps each input column in eight consecutive values, so
// the first pass takes the dequantised columns as they are loaded.
int32_t idct_full_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  __m128i col[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    col[i] = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coeffs + 8 * i)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(dequant + 8 * i)));
  if (magnitude_sum<8>(col) > kExactSum) {
    return idct_full_c(coeffs, dequant, residual);
  }
  transform<8>(col, residual);
  std::memset(coeffs, 0, 64 * sizeof(int16_t));
  return 0;
}

// Clears zigzag 0 to 11 while reading 12, 13, 17, 18 and 24 as well: those stay in the buffer.
int32_t idct_10_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  // The quarter is rows 0 to 3 of columns 0 to 3: the first four values of each column.
  __m128i col[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i)
    col[i] = _mm_mullo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coeffs + 8 * i)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dequant + 8 * i)));
  if (magnitude_sum<4>(col) > kExactSum) {
    return idct_10_c(coeffs, dequant, residual);
  }
  transform<4>(col, residual);
  clear_zigzag_prefix<12>(coeffs);
  return 0;
}

int32_t idct_3_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  // Zigzag 0, 1, 2 are inputs (0, 0), (0, 1) and (1, 0).
  constexpr int kS0 = kZigzagSlot[0], kS1 = kZigzagSlot[1], kS2 = kZigzagSlot[2];
  static_assert(kS0 == coeff_slot(0) && kS1 == coeff_slot(1) && kS2 == coeff_slot(8));
  const auto x0 = static_cast<int16_t>(coeffs[kS0] * dequant[kS0]);
  const auto x1 = static_cast<int16_t>(coeffs[kS1] * dequant[kS1]);
  const auto x2 = static_cast<int16_t>(coeffs[kS2] * dequant[kS2]);
  if ((x1 | x2) == 0) {
    // The DC alone: every row of the first pass is row 0's single value, and so is every
    // sample of the second (exact for any DC: the products need no more than 32 bits).
    const int32_t e = (int32_t{kIdctC4} * x0) >> 16;
    const int32_t v = (((int32_t{kIdctC4} * e) >> 16) + kIdctRounding) >> 4;
    const __m128i r = _mm_set1_epi16(static_cast<int16_t>(v));
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + 8 * i), r);
    clear_zigzag_prefix<4>(coeffs);
    return v == 0 ? 1 : 0;
  }
  const int32_t sum = (x0 < 0 ? -x0 : x0) + (x1 < 0 ? -x1 : x1) + (x2 < 0 ? -x2 : x2);
  if (sum > kExactSum) {
    return idct_3_c(coeffs, dequant, residual);
  }
  const __m128i col[2] = {_mm_insert_epi16(_mm_cvtsi32_si128(static_cast<uint16_t>(x0)), x2, 1),
                          _mm_cvtsi32_si128(static_cast<uint16_t>(x1))};
  transform<2>(col, residual);
  clear_zigzag_prefix<4>(coeffs);
  return 0;
}

// Not the full transform of a DC-only block: the rounding differs and is part of the format.
int32_t idct_dc_only_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  int32_t v = 0;
  if (coeffs[0] != 0) v = (int32_t{coeffs[0]} * dequant[0] + 15) >> 5;
  const auto value = static_cast<int16_t>(static_cast<uint16_t>(v));
  const __m128i r = _mm_set1_epi16(value);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + 8 * i), r);
  coeffs[0] = 0;
  return value == 0 ? 1 : 0;
}

}  // namespace qdx
