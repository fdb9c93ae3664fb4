// Dequantisation and the 8x8 integer inverse transform in its four variants, over coefficient
// blocks in the coeff_slot layout.
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

// (C * x) >> 16 with the exact product; x may exceed 16 bits inside the butterflies.
inline int32_t mul(uint16_t c, int32_t x) { return static_cast<int32_t>((int64_t{c} * x) >> 16); }

struct Idct8 {
  int32_t y[8];
};

// The 8-point transform of x[0..N-1], the inputs from N on being zero: the terms dropped for
// them are exactly 0, so every N gives the same result as the full transform.
template <int N>
inline Idct8 idct8(const int32_t* in) {
  int32_t x[8];
  for (int k = 0; k < 8; ++k) x[k] = k < N ? in[k] : 0;
  const int32_t a = mul(kIdctC1, x[1]) + mul(kIdctC7, x[7]);
  const int32_t b = mul(kIdctC7, x[1]) - mul(kIdctC1, x[7]);
  const int32_t c = mul(kIdctC3, x[3]) + mul(kIdctC5, x[5]);
  const int32_t d = mul(kIdctC3, x[5]) - mul(kIdctC5, x[3]);
  const int32_t ad = mul(kIdctC4, a - c);
  const int32_t bd = mul(kIdctC4, b - d);
  const int32_t cd = a + c;
  const int32_t dd = b + d;
  const int32_t e = mul(kIdctC4, x[0] + x[4]);
  const int32_t f = mul(kIdctC4, x[0] - x[4]);
  const int32_t g = mul(kIdctC2, x[2]) + mul(kIdctC6, x[6]);
  const int32_t h = mul(kIdctC6, x[2]) - mul(kIdctC2, x[6]);
  const int32_t ed = e - g;
  const int32_t gd = e + g;
  const int32_t add = f + ad;
  const int32_t bdd = bd - h;
  const int32_t fd = f - ad;
  const int32_t hd = bd + h;
  return {{gd + cd, add + hd, add - hd, ed + dd, ed - dd, fd + bdd, fd - bdd, gd - cd}};
}

// Both passes over a dequantised raster block whose nonzero inputs lie in its top-left N x N
// corner. Rows are transformed first and kept as signed 16-bit values; the columns then give
// the residual with rounding and a shift by 4.
template <int N>
void transform(const int16_t in[64], int16_t* residual) {
  int16_t mid[64];
  std::memset(mid + N * 8, 0, (64 - N * 8) * sizeof(int16_t));  // the transform of zeros
  for (int r = 0; r < N; ++r) {
    int32_t x[8];
    bool zero = true;
    for (int c = 0; c < N; ++c) {
      x[c] = in[r * 8 + c];
      zero = zero && x[c] == 0;
    }
    if (zero) {
      std::memset(mid + r * 8, 0, 8 * sizeof(int16_t));
      continue;
    }
    const Idct8 o = idct8<N>(x);
    for (int c = 0; c < 8; ++c) mid[r * 8 + c] = wrap16(o.y[c]);
  }
  for (int c = 0; c < 8; ++c) {
    int32_t x[8];
    for (int r = 0; r < N; ++r) x[r] = mid[r * 8 + c];
    const Idct8 o = idct8<N>(x);
    for (int r = 0; r < 8; ++r) residual[r * 8 + c] = wrap16(asr(o.y[r] + kIdctRounding, 4));
  }
}

// Dequantises the listed zigzag positions (all inside the top-left N x N corner) into a raster
// block; every other input is zero.
template <int N, size_t K>
void transform_positions(const int16_t* coeffs, const int16_t* dequant, int16_t* residual,
                         const uint8_t (&positions)[K]) {
  int16_t in[64] = {};
  for (const uint8_t i : positions) {
    const uint8_t s = kZigzagSlot[i];
    in[kZigzag[i]] = wrap16(int32_t{coeffs[s]} * dequant[s]);
  }
  transform<N>(in, residual);
}

// Zigzag positions whose input lies in the top-left 4x4 quarter.
constexpr uint8_t kQuarter[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 18, 24};
// Zigzag 0, 1, 2: raster 0, 1 and 8, the top-left 2x2 corner.
constexpr uint8_t kFirstThree[3] = {0, 1, 2};

}  // namespace

int32_t idct_full_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  int16_t in[64];
  for (int s = 0; s < 64; ++s) in[coeff_slot_raster(s)] = wrap16(int32_t{coeffs[s]} * dequant[s]);
  transform<8>(in, residual);
  std::memset(coeffs, 0, 64 * sizeof(int16_t));
  return 0;
}

// Clears zigzag 0 to 11 while reading 12, 13, 17, 18 and 24 as well: those stay in the buffer.
int32_t idct_10_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  transform_positions<4>(coeffs, dequant, residual, kQuarter);
  clear_zigzag_prefix<12>(coeffs);
  return 0;
}

int32_t idct_3_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  transform_positions<2>(coeffs, dequant, residual, kFirstThree);
  clear_zigzag_prefix<4>(coeffs);
  return 0;
}

// Not the full transform of a DC-only block: the rounding differs and is part of the format.
int32_t idct_dc_only_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual) {
  int16_t v = 0;
  if (coeffs[0] != 0) v = wrap16(asr(int32_t{coeffs[0]} * dequant[0] + 15, 5));
  for (int i = 0; i < 64; ++i) residual[i] = v;
  coeffs[0] = 0;
  return v == 0 ? 1 : 0;
}

}  // namespace qdx
