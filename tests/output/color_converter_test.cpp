// The conversion record: scalar gains, SIMD constant groups and the packed level tables.
#include <gtest/gtest.h>

#include <memory>

#include "output/output.h"
#include "reference.h"

namespace qdx {
namespace {

using Converter = std::unique_ptr<ColorConverter, decltype(&color_converter_destroy)>;
Converter make_converter() { return {color_converter_create(0, 0), &color_converter_destroy}; }

// Levels read back out of the packed words.
test::Levels unpacked(const ColorConverter& cc, int k) {
  // Only the lowest of the three copies of the luma level is read here. The signed levels are
  // stored with 256 added, and the blue one as 4 * bu + 0x400: for k = 136 that is 64 + 1024 =
  // 1088, which decodes to 16.
  const uint32_t yw = cc.y_table[k], vw = cc.v_table[k], uw = cc.u_table[k];
  return {int((yw >> 2) & 0xFF), int(vw >> 22) - 256, int((vw >> 12) & 0x3FF) - 256,
          int((uw - 0x40000000u) >> 12) - 256, (int(uw & 0xFFF) - 0x400) / 4};
}

TEST(ColorConverter, ScalarGainsAndSimdGroups) {
  const Converter cc = make_converter();
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->matrix, 0);
  EXPECT_EQ(cc->full_range, 0);
  const int32_t scalars[7] = {cc->y_offset, cc->y_scale, cc->v_to_r,       cc->u_to_b,
                              cc->v_to_g,   cc->u_to_g,  cc->chroma_offset};
  const int32_t want_scalars[7] = {16, 149, 102, 129, 52, 25, 128};
  // The groups repeat the scalars except for the luma scale, which is halved and rounded down: 149
  // becomes 74.
  const int16_t want_groups[7] = {16, 74, 102, 129, 52, 25, 128};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(scalars[i], want_scalars[i]) << "scalar " << i;
    for (int lane = 0; lane < 4; ++lane)
      EXPECT_EQ(cc->simd_constants[i][lane], want_groups[i]) << "group " << i;
  }
}

TEST(ColorConverter, TellingRowsOfTheLevels) {
  // One k indexes all three tables: l is the level for Y = k, rv and gv are for V = k, gu and bu
  // for U = k. Rows 0 and 16 agree, as do 240 and 255, because the levels stop changing outside
  // the nominal range.
  struct Row {
    int k, l, rv, gv, gu, bu;
  };
  const Row rows[] = {
      {0, 0, -179, 91, 44, -226},     {16, 0, -179, 91, 44, -226},
      {17, 1, -177, 90, 43, -224},    {100, 98, -45, 23, 11, -56},
      {128, 130, 0, 0, 0, 0},         {129, 132, 2, -1, 0, 2},
      {136, 140, 13, -6, -3, 16},     {200, 214, 115, -59, -28, 145},
      {235, 255, 171, -87, -42, 216}, {240, 255, 179, -91, -44, 226},
      {255, 255, 179, -91, -44, 226},
  };
  const Converter cc = make_converter();
  for (const Row& r : rows) {
    const test::Levels got = unpacked(*cc, r.k);
    EXPECT_EQ(got.l, r.l) << "k=" << r.k;
    EXPECT_EQ(got.rv, r.rv) << "k=" << r.k;
    EXPECT_EQ(got.gv, r.gv) << "k=" << r.k;  // 136: -6, truncation before the shift
    EXPECT_EQ(got.gu, r.gu) << "k=" << r.k;
    EXPECT_EQ(got.bu, r.bu) << "k=" << r.k;
  }
}

TEST(ColorConverter, EveryWordIsPackedFromTheFormulas) {
  const Converter cc = make_converter();
  for (int k = 0; k < 256; ++k) {
    const test::Levels lv = test::levels_of(k);
    const uint32_t l = uint32_t(lv.l);
    // Comparing whole words also covers the bits that unpacked() skips, such as the luma copies at
    // bits 12 and 22.
    EXPECT_EQ(cc->y_table[k], l * 4 + l * 4096 + l * 4194304) << k;
    // Adding 256 keeps each signed level positive, so it cannot borrow from the field above. In
    // the sum of one word from each table, every channel then carries a bias of 512: red gets its
    // second 256 from the 0x40000000 in the U word, blue gets 0x400 from both chroma words.
    EXPECT_EQ(cc->v_table[k],
              uint32_t(lv.rv + 256) * 4194304 + uint32_t(lv.gv + 256) * 4096 + 0x400)
        << k;
    EXPECT_EQ(cc->u_table[k],
              0x40000000u + uint32_t(lv.gu + 256) * 4096 + uint32_t(4 * lv.bu + 0x400))
        << k;
  }
}

}  // namespace
}  // namespace qdx
