// Deringing: weights, top-down rewrite order, exact 32-bit sums, and the pass rules by activity.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "vp6/postproc_setup.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

// A block at (1, 1) of a 10x10 window, stride 16.
struct Window {
  // One border sample on every side is enough, since a pass reads only the four direct neighbours
  // of a sample; columns 10 to 15 are padding up to the stride.
  std::array<uint8_t, 10 * 16> px{};
  uint8_t& at(int x, int y) { return px[size_t(y * 16 + x)]; }
  uint8_t* block() { return &at(1, 1); }
  void fill(uint8_t v) { px.fill(v); }
  void corners(uint8_t v) { at(0, 0) = at(9, 0) = at(0, 9) = at(9, 9) = v; }
};

using DeringKernel = void (*)(PostprocState*, const uint8_t*, uint8_t*, int32_t, int32_t,
                              const int32_t*);

struct RowCase {
  const char* name;
  DeringKernel pass;
  uint8_t block, above;
  std::array<uint8_t, 3> rows;  // new rows 0..2 (every column alike); rows 3..7 keep `block`
};

// Weights come from the samples before the pass, but the row above is read after its rewrite. In
// strong_far_above, row 0 is (-12 x 210 + 81 x 100 + 59 x 100 + 64) >> 7 = 90, and row 1 is (27 x
// 90 + 101 x 100 + 64) >> 7 = 98.
TEST(Dering, WeightsAndTopDownOrderAtQ0) {
  // q = 0: M = 9, N = -12; strong cap 27, weak cap 24 (differences count double).
  const RowCase cases[] = {
      {"strong_far_above", dering_strong_c, 100, 210, {90, 98, 100}},     // diff 110: weight -12
      {"strong_near_above", dering_strong_c, 100, 110, {102, 100, 100}},  // diff 10: weight 27
      {"weak_far_above", dering_weak_c, 100, 153, {95, 99, 100}},         // 2 x 53 > 105
      {"weak_zero_weight", dering_weak_c, 100, 152, {100, 100, 100}},     // 2 x 52: weight 0
      {"negative_sum_clamps", dering_strong_c, 0, 255, {0, 0, 0}},        // sum -2996
  };
  for (const RowCase& c : cases) {
    Window w;
    w.fill(c.block);
    for (int x = 1; x <= 8; ++x) w.at(x, 0) = c.above;
    w.corners(201);  // never read
    c.pass(nullptr, w.block(), w.block(), 16, 0, kDeringModifier);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t want = y < 3 ? c.rows[size_t(y)] : c.block;
        EXPECT_EQ(w.at(x + 1, y + 1), want) << c.name << " row " << y << " col " << x;
      }
    }
  }
}

// 34116 does not fit a signed 16-bit sum: wrapped, it would turn negative and clamp to 0 in place
// of 255.
TEST(Dering, SpikeSumLeavesSixteenBits) {
  // A 220 among 100s: its sum is -12 x 89 - 12 x 300 + 176 x 220 + 64 = 34116, giving 255.
  Window w;
  w.fill(100);
  w.at(4, 4) = 220;
  dering_strong_c(nullptr, w.block(), w.block(), 16, 0, kDeringModifier);
  uint8_t want[8][8];
  std::memset(want, 100, sizeof want);
  // A neighbour of the spike gives it weight -12: (-12 x 220 + 140 x 100 + 64) >> 7 = 89. Both
  // sides of the spike get 89 because a row is computed from its old samples.
  want[2][3] = 89;
  want[3][2] = 89;
  want[3][3] = 255;
  want[3][4] = 89;
  want[4][2] = 98;
  // Here the row above already holds the new 255: (-12 x 255 + 140 x 100 + 64) >> 7 = 85. The dip
  // then fades through 97 and 99.
  want[4][3] = 85;
  want[4][4] = 98;
  want[5][3] = 97;
  want[6][3] = 99;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(w.at(x + 1, y + 1), want[y][x]) << y << "," << x;
}

TEST(Dering, FlatAndZeroModifierChangeNothing) {
  std::mt19937 rng(5);
  for (DeringKernel pass : {dering_strong_c, dering_weak_c}) {
    for (int32_t q : {0, 20, 45}) {
      Window flat;
      // Weights and centre add up to 128, so equal samples come back unchanged: (128 x 77 + 64) >>
      // 7 = 77.
      flat.fill(77);
      const Window before = flat;
      pass(nullptr, flat.block(), flat.block(), 16, q, kDeringModifier);
      EXPECT_EQ(flat.px, before.px) << q;
    }
    for (int32_t q : {59, 63}) {  // M = 0, N = 0: every weight is 0
      Window noisy;
      for (auto& p : noisy.px) p = static_cast<uint8_t>(rng());
      const Window before = noisy;
      pass(nullptr, noisy.block(), noisy.block(), 16, q, kDeringModifier);
      EXPECT_EQ(noisy.px, before.px) << q;
    }
  }
}

// Passes expected per block: 0 none, -1 one weak pass, n > 0 that many strong passes.
struct PlaneCase {
  const char* name;
  bool luma;
  int32_t level;
  std::array<int32_t, 9> activity;  // 3x3 blocks, raster order
  std::array<int32_t, 9> passes;
};

// The cases sit on the limits: above 384 a weak pass, above 2304 a strong one. At level 4 a luma
// block gets three strong passes when a direct neighbour exceeds 5760 and its own activity is high
// enough (2900 is, 2880 is not); a chroma block gets them when its own activity exceeds 5760.
TEST(DeringPlane, PassesByActivityAndLevel) {
  pixel_ops_init();
  const PlaneCase cases[] = {
      {"at_384_none", true, 3, {0, 0, 0, 0, 384, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"weak", true, 3, {0, 0, 0, 385, 2304, 0, 0, 0, 0}, {0, 0, 0, -1, -1, 0, 0, 0, 0}},
      {"strong_once", true, 3, {0, 6000, 0, 0, 2305, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 0, 0, 0, 0}},
      {"level4_quiet_neighbours",
       true,
       4,
       {0, 0, 0, 0, 3000, 5760, 0, 0, 0},
       {0, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"level4_busy_below",
       true,
       4,
       {0, 0, 0, 0, 3000, 0, 0, 5761, 0},
       {0, 0, 0, 0, 3, 0, 0, 1, 0}},
      {"level4_busy_left_but_2880",
       true,
       4,
       {0, 0, 0, 6000, 2880, 0, 0, 0, 0},
       {0, 0, 0, 1, 1, 0, 0, 0, 0}},
      {"level4_diagonal_not_neighbour",
       true,
       4,
       {3000, 0, 0, 0, 6000, 0, 0, 0, 0},
       {1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"level4_busy_above",
       true,
       4,
       {0, 6000, 0, 0, 2900, 0, 0, 0, 0},
       {0, 1, 0, 0, 3, 0, 0, 0, 0}},
      {"chroma_level4",
       false,
       4,
       {0, 0, 0, 0, 6000, 5760, 0, 0, 385},
       {0, 0, 0, 0, 3, 1, 0, 0, -1}},
      {"chroma_level3", false, 3, {0, 0, 0, 0, 6000, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
  };
  constexpr int32_t kStride = 48, kRows = 40;  // 24x24 blocks inside an 8-sample frame
  for (const PlaneCase& c : cases) {
    std::vector<uint8_t> got(kStride * kRows);
    std::mt19937 rng(11);
    for (auto& p : got) p = static_cast<uint8_t>(96 + (rng() % 64));
    std::vector<uint8_t> want = got;
    PostprocState* st = postproc_state_create(48, 48);
    dering_plane(pixel_ops(), *st, got.data() + 8 * kStride + 8, kStride, 3, 3, c.activity.data(),
                 c.luma, c.level, 10);
    // Raster order matters: the border samples of a block belong to its neighbours, and those
    // above and to the left may already be rewritten.
    for (int b = 0; b < 9; ++b) {
      uint8_t* blk = want.data() + (8 + 8 * (b / 3)) * kStride + 8 + 8 * (b % 3);
      if (c.passes[size_t(b)] < 0) dering_weak_c(st, blk, blk, kStride, 10, kDeringModifier);
      for (int i = 0; i < c.passes[size_t(b)]; ++i)
        dering_strong_c(st, blk, blk, kStride, 10, kDeringModifier);
    }
    postproc_state_destroy(st);
    // The 8-sample frame is compared too, so a write outside the nine blocks also fails.
    EXPECT_EQ(got, want) << c.name;
  }
}

}  // namespace
}  // namespace qdx
