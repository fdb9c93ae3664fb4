// Inverse transform variants: worked results, which positions each reads and clears.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

struct Block {
  int16_t coeffs[64] = {};
  int16_t dequant[64] = {};
  int16_t residual[64] = {};
  Block() {
    for (int16_t& d : dequant) d = 1;
  }
};

bool all_equal(const int16_t* r, int16_t v) {
  for (int i = 0; i < 64; ++i)
    if (r[i] != v) return false;
  return true;
}

TEST(Idct, DcShortcutRoundsDifferentlyFromTheFullTransform) {
  struct Case {
    int16_t product;
    int16_t dc_only, full;
  } cases[] = {{113, 4, 3}, {-47, -1, -2}, {0, 0, 0}, {32, 1, 1}};
  for (const Case& c : cases) {
    Block a, b;
    a.coeffs[0] = b.coeffs[0] = c.product;
    idct_dc_only_c(a.coeffs, a.dequant, a.residual);
    idct_full_c(b.coeffs, b.dequant, b.residual);
    EXPECT_TRUE(all_equal(a.residual, c.dc_only)) << c.product << " got " << a.residual[0];
    EXPECT_TRUE(all_equal(b.residual, c.full)) << c.product << " got " << b.residual[0];
  }
  Block f;  // the product, not the coefficient, is what the shortcut rounds
  f.coeffs[0] = 1;
  f.dequant[0] = 113;
  idct_dc_only_c(f.coeffs, f.dequant, f.residual);
  EXPECT_TRUE(all_equal(f.residual, 4));
  EXPECT_EQ(f.coeffs[0], 0);
}

// A double-precision 2-D inverse DCT at the scale of this transform (DC product P gives P / 32).
void reference_idct(const int16_t raster[64], double out[64]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          const double cu = u == 0 ? M_SQRT1_2 : 1.0, cv = v == 0 ? M_SQRT1_2 : 1.0;
          s += cu * cv * raster[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
               std::cos((2 * y + 1) * v * M_PI / 16);
        }
      out[y * 8 + x] = s / 16;
    }
}

TEST(Idct, FullTransformTracksTheRealDct) {
  std::mt19937 rng(1234);
  SCOPED_TRACE("seed 1234");
  for (int trial = 0; trial < 200; ++trial) {
    Block b;
    int16_t raster[64] = {};
    const int count = 1 + int(rng() % 64);
    for (int k = 0; k < count; ++k) {
      const int i = kZigzagSlot[rng() % 64];
      b.coeffs[i] = static_cast<int16_t>(int(rng() % 401) - 200);
      b.dequant[i] = static_cast<int16_t>(1 + rng() % 20);
    }
    for (int s = 0; s < 64; ++s) raster[coeff_slot_raster(s)] = int16_t(b.coeffs[s] * b.dequant[s]);
    double want[64];
    reference_idct(raster, want);
    idct_full_c(b.coeffs, b.dequant, b.residual);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(b.residual[i], want[i], 1.6) << trial << "@" << i;
    EXPECT_TRUE(all_equal(b.coeffs, 0));
  }
}

// Worked by hand through the butterflies: M() rounds toward minus infinity in both passes,
// which makes the rows lopsided.
TEST(Idct, ExactResultsOfSingleCoefficients) {
  struct Case {
    int zigzag;
    int16_t product;
    int16_t row[8];
  } cases[] = {
      {1, 100, {4, 4, 2, 1, -1, -2, -4, -4}},  // raster 1: x1 of row 0
      {6, 100, {4, -1, -4, -2, 2, 4, 1, -4}},  // raster 3: x3 of row 0
  };
  for (const Case& c : cases) {
    Block b;
    b.coeffs[kZigzagSlot[c.zigzag]] = c.product;
    idct_full_c(b.coeffs, b.dequant, b.residual);
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) EXPECT_EQ(b.residual[r * 8 + k], c.row[k]) << c.zigzag;
  }
}

TEST(Idct, FirstFrequenciesRunAlongRowsAndColumns) {
  Block h, v;
  h.coeffs[kZigzagSlot[1]] = 100;  // zigzag 1: horizontal frequency 1
  v.coeffs[kZigzagSlot[2]] = 100;  // zigzag 2: vertical frequency 1
  idct_full_c(h.coeffs, h.dequant, h.residual);
  idct_full_c(v.coeffs, v.dequant, v.residual);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(h.residual[r * 8 + c], h.residual[c]);
      EXPECT_EQ(v.residual[r * 8 + c], v.residual[r * 8]);
      EXPECT_EQ(h.residual[c], v.residual[c * 8]);  // the same shape, transposed
    }
  EXPECT_GT(h.residual[0], 0);
  EXPECT_LT(h.residual[7], 0);
}

// Each reduced variant equals the full transform when only its zigzag positions are set, and
// clears exactly its listed positions.
TEST(Idct, ReducedVariantsReadAndClearTheirPositions) {
  struct Variant {
    const char* name;
    IdctFn fn;
    std::vector<int> reads;
    int clears;  // zigzag positions 0 .. clears-1
  } variants[] = {
      {"idct_3", idct_3_c, {0, 1, 2}, 4},
      {"idct_10", idct_10_c, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 18, 24}, 12},
      {"idct_dc_only", idct_dc_only_c, {0}, 1},
  };
  std::mt19937 rng(99);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    bool cleared[64] = {};
    for (int i = 0; i < v.clears; ++i) cleared[kZigzagSlot[i]] = true;
    for (int trial = 0; trial < 50; ++trial) {
      Block a, full;
      for (int i = 0; i < 64; ++i) a.coeffs[i] = static_cast<int16_t>(int(rng() % 61) - 30);
      for (int i : v.reads) full.coeffs[kZigzagSlot[i]] = a.coeffs[kZigzagSlot[i]];
      int16_t before[64];
      std::copy(a.coeffs, a.coeffs + 64, before);
      v.fn(a.coeffs, a.dequant, a.residual);
      if (v.fn != idct_dc_only_c) {
        idct_full_c(full.coeffs, full.dequant, full.residual);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(a.residual[i], full.residual[i]) << i;
      }
      for (int s = 0; s < 64; ++s) ASSERT_EQ(a.coeffs[s], cleared[s] ? 0 : before[s]) << s;
    }
  }
}

TEST(Idct, PositionTwelveEntersIdct10AndStays) {
  Block a, b;
  a.coeffs[kZigzagSlot[12]] = 40;
  idct_10_c(a.coeffs, a.dequant, a.residual);
  EXPECT_FALSE(all_equal(a.residual, 0));
  EXPECT_EQ(a.coeffs[kZigzagSlot[12]], 40);
  b.coeffs[kZigzagSlot[10]] = 40;  // raster row 4: not read, but cleared
  idct_10_c(b.coeffs, b.dequant, b.residual);
  EXPECT_TRUE(all_equal(b.residual, 0));
  EXPECT_EQ(b.coeffs[kZigzagSlot[10]], 0);
}

TEST(Idct, ProductsWrapToSixteenBitsWithoutFaults) {
  // Outside what conforming streams produce; only defined behaviour is asked for.
  Block b;
  for (int i = 0; i < 64; ++i) {
    b.coeffs[i] = i % 2 ? INT16_MIN : INT16_MAX;
    b.dequant[i] = INT16_MAX;
  }
  idct_full_c(b.coeffs, b.dequant, b.residual);
  b.coeffs[0] = INT16_MIN;
  b.dequant[0] = INT16_MIN;
  idct_dc_only_c(b.coeffs, b.dequant, b.residual);
  EXPECT_EQ(b.coeffs[0], 0);
}

}  // namespace
}  // namespace qdx
