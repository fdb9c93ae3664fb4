// The shared tables of the pixel operation table and its one-time fill.
#include <gtest/gtest.h>

#include <cmath>

#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/row_progress.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// Compares the shared constant tables and the choice of transform per class with expected values,
// then checks that a repeated initialisation leaves state set in between alone. A range gives one
// value for an inclusive span of quantisers. The constants are read directly, while the tests on
// the operation table initialise it first. The last test changes process-wide state and must put
// it back for tests that run later.
struct Range {
  int lo, hi, value;
};

TEST(PixelTables, ClampTable) {
  // The table is indexed from -256 to 511, so the pointer has entries before it and a sum can be
  // clamped by lookup: -1 gives 0 and 256 gives 255.
  const uint8_t* c = kClamp;
  const std::pair<int, int> cases[] = {{-256, 0},  {-1, 0},    {0, 0},     {1, 1},
                                       {128, 128}, {255, 255}, {256, 255}, {511, 255}};
  for (auto [i, want] : cases) EXPECT_EQ(c[i], want) << i;
}

TEST(PixelTables, PerQuantiserLimits) {
  // The spans in both lists run from 0 to 63 without a gap, so each quantiser is checked.
  const Range edge[] = {{0, 3, 25},   {4, 4, 24},   {5, 10, 23},  {11, 16, 22}, {17, 20, 19},
                        {21, 27, 18}, {28, 31, 15}, {32, 35, 14}, {36, 37, 13}, {38, 43, 11},
                        {44, 49, 10}, {50, 50, 9},  {51, 55, 7},  {56, 57, 6},  {58, 58, 5},
                        {59, 59, 4},  {60, 63, 3}};
  const Range loop[] = {{0, 1, 14},  {2, 3, 13},  {4, 5, 12},  {6, 9, 10},
                        {10, 35, 8}, {36, 41, 7}, {42, 47, 6}, {48, 51, 5},
                        {52, 58, 4}, {59, 62, 3}, {63, 63, 2}};
  for (const Range& r : edge)
    for (int q = r.lo; q <= r.hi; ++q) EXPECT_EQ(kEdgeLimit[q], r.value) << q;
  for (const Range& r : loop)
    for (int q = r.lo; q <= r.hi; ++q) EXPECT_EQ(kLoopFilterLimit[q], r.value) << q;
}

TEST(PixelTables, IdctConstantsAreScaledCosines) {
  const IdctConstants& k = kIdctConstants;
  const uint16_t want[8] = {0, 64277, 60547, 54491, 46341, 36410, 25080, 12785};
  // Entry 0 is left out, as it does not follow the cosine rule. Entry 4 is cos(pi / 4) x 65536 =
  // 46340.95, stored as 46341.
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(k.c[i], want[i]);
    EXPECT_NEAR(k.c[i], std::cos(i * M_PI / 16) * 65536, 1.0) << i;
  }
  EXPECT_EQ(k.rounding, 8);
}

TEST(PixelTables, FilterTaps) {
  for (int b = 0; b < kFilterBanks; ++b)
    for (int f = 0; f < 8; ++f) {
      const int16_t* t = kBicubicTaps[b][f];
      // A sum of 128 matches the later shift by 7, so a flat area keeps its value.
      EXPECT_EQ(t[0] + t[1] + t[2] + t[3], 128) << b << "/" << f;
    }
  // Spot checks, including the two sets that break the mirror symmetry of bank 10.
  const int16_t b10f2[4] = {-14, 113, 34, -5}, b10f6[4] = {-5, 34, 112, -13};
  const int16_t b16f3[4] = {-8, 90, 53, -7}, b0f7[4] = {0, 9, 122, -3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kBicubicTaps[10][2][i], b10f2[i]);
    EXPECT_EQ(kBicubicTaps[10][6][i], b10f6[i]);
    EXPECT_EQ(kBicubicTaps[16][3][i], b16f3[i]);
    EXPECT_EQ(kBicubicTaps[0][7][i], b0f7[i]);
    // Fraction 0 puts the whole weight on the sample itself, which makes the filter a copy.
    EXPECT_EQ(kBicubicTaps[7][0][i], i == 1 ? 128 : 0);
  }
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(kBilinearTaps[f][0], 128 - 16 * f);
    EXPECT_EQ(kBilinearTaps[f][1], 16 * f);
  }
}

TEST(PixelOpsTable, TransformEntryByClass) {
  pixel_ops_init();
  const PixelOps& ops = pixel_ops();
  PixelOps c;  // the C table, so that SIMD overrides of the live one do not matter here
  c = pixel_ops_build(kPixelCpuC);
  for (int n = 0; n < kIdctEntries; ++n) {
    const IdctFn want = n <= 1    ? idct_dc_only_c
                        : n <= 3  ? idct_3_c
                        : n <= 10 ? idct_10_c
                                  : idct_full_c;
    EXPECT_EQ(c.transform.inverse_transform[n], want) << n;
    EXPECT_NE(ops.transform.inverse_transform[n], nullptr) << n;
  }
}

TEST(PixelOpsTable, SecondInitKeepsTheRowHook) {
  pixel_ops_init();
  // The variable is static because the callback is a plain function pointer, and a lambda converts
  // to one only without captures.
  static uint32_t seen = 0;
  vp6_set_row_callback([](uint32_t arg) { seen = arg; }, 77);
  // A marker value: a second initialisation that filled the table again would overwrite it.
  noise_table()[5] = -3;
  pixel_ops_init();
  const RowProgressHook& hook = row_progress_hook();
  ASSERT_NE(hook.fn, nullptr);
  hook.fn(hook.arg);
  EXPECT_EQ(seen, 77u);
  EXPECT_EQ(noise_table()[5], -3);
  // Removes the hook and the marker, since both would outlast this test.
  vp6_set_row_callback(nullptr, 0);
  noise_table()[5] = 0;
}

}  // namespace
}  // namespace qdx
