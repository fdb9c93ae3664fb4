// Deblocking kernels: tent table, light edge filter, strong line filter, strip and last strip.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "vp6/postproc_setup.h"
#include "vp6/pixel/deblock.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

struct StateHolder {
  PostprocState* s;
  explicit StateHolder(int32_t w = 32, int32_t h = 32) : s(postproc_state_create(w, h)) {}
  ~StateHolder() { postproc_state_destroy(s); }
  PostprocState* operator->() const { return s; }
};

TEST(TentTable, Values) {
  StateHolder st;
  struct Case {
    int32_t limit, v, expected;
  } cases[] = {{8, 2, 2},     {8, 8, 8},    {8, 12, 4},   {8, 16, 0},    {8, -12, -4},
               {8, 200, 0},   {15, 15, 15}, {15, 20, 10}, {15, -29, -1}, {15, 255, 0},
               {15, -256, 0}, {0, 5, 0},    {1, -1, -1},  {1, 2, 0}};
  for (const Case& c : cases) {
    const int32_t* t = build_tent_table_c(st.s, c.limit);
    EXPECT_EQ(t, st->tent_storage + 256);
    EXPECT_EQ(t[c.v], c.expected) << "L=" << c.limit << " v=" << c.v;
  }
}

// One line a, b | c, d across an edge, through both light kernels.
struct LightCase {
  int32_t limit;
  std::array<uint8_t, 4> in, out;
};

TEST(LightFilter, LineCasesBothDirections) {
  const LightCase cases[] = {
      {8, {100, 100, 104, 104}, {101, 102, 102, 103}},  // flat step: g = T[2] = 2
      {8, {104, 104, 100, 100}, {103, 103, 101, 101}},  // the shift rounds down: g = -1
      {8, {90, 100, 104, 110}, {90, 99, 105, 110}},     // not flat: s = 12 + a - d = -8
      {8, {100, 100, 140, 140}, {100, 101, 139, 140}},  // beyond L: tent(15, 8) = 1
      {0, {100, 100, 104, 104}, {100, 100, 104, 104}},  // L = 0 changes nothing
      {15, {0, 1, 255, 254}, {0, 1, 255, 254}},         // tent(95, 15) = 0
      {15, {250, 251, 255, 255}, {251, 253, 253, 254}},
  };
  StateHolder st;
  for (const LightCase& c : cases) {
    const int32_t* tent = build_tent_table_c(st.s, c.limit);
    // Vertical edge: eight rows of the line, stride 16.
    uint8_t v[8 * 16];
    for (int r = 0; r < 8; ++r) std::memcpy(v + r * 16 + 4, c.in.data(), 4);
    light_filter_vertical_c(st.s, v + 4, 16, tent);
    // Horizontal edge: eight columns of the line, stride 8, pointer at the row below the edge.
    uint8_t h[4 * 8];
    for (int i = 0; i < 4; ++i) std::memset(h + i * 8, c.in[i], 8);
    light_filter_horizontal_c(st.s, h + 2 * 8, 8, tent);
    for (int k = 0; k < 8; ++k) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[k * 16 + 4 + i], c.out[i]) << "vertical row " << k << " sample " << i;
        EXPECT_EQ(h[i * 8 + k], c.out[i]) << "horizontal column " << k << " sample " << i;
      }
    }
  }
}

struct StrongCase {
  const char* name;
  int32_t q, threshold;
  std::array<int32_t, 10> line;  // P(-5) .. P(4)
  bool smoothed;
  int32_t left_sum, right_sum;
  std::array<uint8_t, 8> out;  // P(-4) .. P(3)
};

TEST(StrongLineFilter, Cases) {
  // q = 0: f = 25, t = 18, L = 15.
  const StrongCase cases[] = {
      {"smooth_step",
       0,
       18,
       {100, 100, 100, 100, 100, 110, 110, 110, 110, 110},
       true,
       0,
       0,
       {100, 101, 103, 104, 106, 108, 109, 110}},
      {"step_at_edge_limit",
       0,
       18,
       {100, 100, 100, 100, 100, 125, 125, 125, 125, 125},
       false,
       0,
       0,
       {100, 100, 100, 106, 119, 125, 125, 125}},
      {"active_left",
       0,
       18,
       {100, 109, 100, 109, 100, 104, 104, 104, 104, 104},
       false,
       36,
       0,
       {109, 100, 109, 102, 102, 104, 104, 104}},
      {"left_sum_17",
       0,
       18,
       {117, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       true,
       17,
       0,
       {106, 104, 102, 100, 100, 100, 100, 100}},
      {"left_sum_18",
       0,
       18,
       {118, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       false,
       18,
       0,
       {100, 100, 100, 100, 100, 100, 100, 100}},
      {"sums_capped",
       0,
       18,
       {0, 255, 0, 255, 0, 255, 0, 255, 0, 255},
       false,
       255,
       255,
       {255, 0, 255, 0, 255, 0, 255, 0}},
      {"no_tent_at_q61",
       61,
       2,
       {90, 95, 100, 105, 110, 130, 135, 140, 145, 150},
       false,
       20,
       20,
       {95, 100, 105, 110, 130, 135, 140, 145}},
  };
  StateHolder st;
  for (const StrongCase& c : cases) {
    const int32_t* tent = build_tent_table_c(st.s, kDeblockLimit[c.q]);
    const StrongLine r = strong_line_filter(c.line.data(), c.threshold, kEdgeLimit[c.q], tent);
    EXPECT_EQ(r.smoothed, c.smoothed) << c.name;
    EXPECT_EQ(r.left_sum, c.left_sum) << c.name;
    EXPECT_EQ(r.right_sum, c.right_sum) << c.name;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.out[i], c.out[i]) << c.name << " P(" << i - 4 << ")";
  }
}

// A 16x16 plane with stride 16 and no border: two block columns, two strips.
struct Plane16 {
  std::array<uint8_t, 256> px{};
  uint8_t& at(int x, int y) { return px[size_t(y * 16 + x)]; }
};

TEST(DeblockStrip, EdgesActivityAndReadOrder) {
  StateHolder st(16, 16);
  st->quant = 0;  // f = 25, t = 18, L = 15
  build_tent_table_c(st.s, kDeblockLimit[0]);
  Plane16 src;
  src.px.fill(100);
  for (int x = 0; x < 8; ++x) src.at(x, 6) = 120;    // P(-2) of block column 0's edge lines
  for (int x = 8; x < 16; ++x) src.at(x, 10) = 110;  // P(2): right sum 20 for block (1, 1)
  src.at(10, 1) = 130;  // right sum 60 on the vertical edge line of row 1
  src.at(5, 2) = 90;    // left sum 20 on the vertical edge line of row 2
  Plane16 dst;
  std::memcpy(dst.px.data(), src.px.data(), 64);  // rows 0..3 as the driver leaves them

  deblock_strip_c(st.s, src.px.data() + 8 * 16, dst.px.data() + 8 * 16, 16, 2, 0, kEdgeLimit);

  Plane16 want;
  std::memcpy(want.px.data(), src.px.data(), 12 * 16);
  for (int x = 0; x < 8; ++x) {
    want.at(x, 7) = 103;  // weak: v = (0 + 120 - 100 + 4) >> 3 = 3
    want.at(x, 8) = 97;
  }
  // The vertical edge at column 8 reads rows 6 and 7 of dst after the horizontal edge.
  const uint8_t row6[8] = {120, 118, 115, 113, 108, 105, 103, 100};
  const uint8_t row7[8] = {103, 103, 102, 102, 101, 101, 100, 100};
  std::memcpy(&want.at(4, 6), row6, 8);
  std::memcpy(&want.at(4, 7), row7, 8);
  for (int x = 0; x < 16; ++x) {
    for (int y = 12; y < 16; ++y) want.at(x, y) = 0;  // not written
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst.at(x, y), want.at(x, y)) << x << "," << y;

  // Blocks (0,0), (0,1), (1,0), (1,1): 8 lines x 40 + 20; 60; nothing; 8 lines x 20.
  EXPECT_EQ(st->activity[0], 340);
  EXPECT_EQ(st->activity[1], 60);
  EXPECT_EQ(st->activity[2], 0);
  EXPECT_EQ(st->activity[3], 160);
}

TEST(DeblockLastStrip, ReadsSourceAndWritesTwoSamplesWhenNotSmoothing) {
  StateHolder st(16, 16);
  st->quant = 0;  // last-strip threshold (3 x 25 x 25) >> 5 = 58
  build_tent_table_c(st.s, kDeblockLimit[0]);
  std::array<uint8_t, 8 * 16> src{}, dst{};
  src.fill(100);
  dst.fill(7);
  const uint8_t row0[5] = {100, 100, 100, 120, 100};  // left sum 40: smoothed only here
  const uint8_t row1[10] = {100, 130, 100, 130, 100, 110, 110, 110, 110, 110};  // left sum 120
  std::memcpy(&src[3], row0, 5);
  std::memcpy(&src[16 + 3], row1, 10);
  src[16 + 13] = 110;
  deblock_last_strip_c(st.s, src.data(), dst.data(), 16, 2, kEdgeLimit);

  const uint8_t want0[8] = {103, 103, 105, 103, 103, 103, 100, 100};
  for (int x = 0; x < 16; ++x) {
    const uint8_t w0 = (x >= 4 && x < 12) ? want0[x - 4] : 7;
    EXPECT_EQ(dst[size_t(x)], w0) << "row 0 col " << x;
    // v = (3 x 10 + 130 - 110 + 4) >> 3 = 6: only P(-1) and P(0) are written.
    const uint8_t w1 = x == 7 ? 106 : (x == 8 ? 104 : 7);
    EXPECT_EQ(dst[size_t(16 + x)], w1) << "row 1 col " << x;
    for (int y = 2; y < 8; ++y)
      EXPECT_EQ(dst[size_t(16 * y + x)], (x >= 4 && x < 12) ? 100 : 7) << y << "," << x;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(st->activity[i], 0);
}

}  // namespace
}  // namespace qdx
