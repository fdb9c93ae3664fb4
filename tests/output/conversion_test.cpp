// Both converter families with and without alpha: pixel values, pixel order, chroma sharing,
// destination rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/cpu.h"
#include "fixtures.h"
#include "output/output.h"
#include "output/simd_kernel.h"
#include "reference.h"

namespace qdx {
namespace {

using test::Canvas;
using test::Planes;
using test::Rgb;

struct ConverterTest : ::testing::Test {
  std::unique_ptr<ColorConverter, decltype(&color_converter_destroy)> cc{
      color_converter_create(0, 0), &color_converter_destroy};

  // Converts p into a fresh top-down canvas of its own size and returns the canvas.
  Canvas run(const Planes& p, ConverterChoice family, bool bottom_up = false,
             bool negative_stride = false) {
    Canvas c(p.width, p.height, bottom_up, negative_stride);
    EXPECT_EQ(convert_picture(test::source_of(p, cc.get()), c.surface, family), 0);
    return c;
  }
};

Rgb rgb_of(uint32_t px) { return {int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF)}; }

TEST_F(ConverterTest, NamedColoursInBothFamilies) {
  // Table, SIMD 2x2-block pixel, SIMD edge pixel (a 1x1 picture is all edge).
  struct Case {
    int y, u, v;
    Rgb table, block, edge;
  };
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {128, 128, 128, {130, 130, 130}, {130, 130, 130}, {130, 130, 130}},
      {235, 128, 128, {255, 255, 255}, {254, 254, 254}, {254, 254, 254}},
      {81, 90, 240, {255, 0, 0}, {254, 0, 0}, {254, 0, 0}},
      {0, 0, 0, {0, 135, 0}, {0, 135, 0}, {0, 135, 0}},
      {255, 255, 255, {255, 120, 255}, {255, 125, 255}, {255, 125, 255}},
      {15, 138, 128, {0, 0, 20}, {0, 0, 18}, {0, 0, 19}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "YUV " << k.y << "," << k.u << "," << k.v);
    const Planes block = test::uniform_planes(2, 2, k.y, k.u, k.v);
    const Planes single = test::uniform_planes(1, 1, k.y, k.u, k.v);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(run(block, ConverterChoice::table).at(i & 1, i >> 1), test::word(k.table, 255));
      EXPECT_EQ(run(block, ConverterChoice::simd).at(i & 1, i >> 1), test::word(k.block, 255));
    }
    EXPECT_EQ(run(single, ConverterChoice::table).at(0, 0), test::word(k.table, 255));
    EXPECT_EQ(run(single, ConverterChoice::simd).at(0, 0), test::word(k.edge, 255));
  }
}

// Every (Y, U, V): a 512x512 picture holds each chroma pair once as a 2x2 block, and 64 of them
// walk the four luma samples of each block through all 256 values. A 512x1 picture (all edge)
// pairs every chroma pair with every luma value in 128 rows of two.
TEST_F(ConverterTest, EveryInputTripleMatchesTheFormulas) {
  test::Levels lv[256];
  for (int k = 0; k < 256; ++k) lv[k] = test::levels_of(k);
  const auto table_ref = [&](int y, int u, int v) {
    return Rgb{test::clamp8(lv[y].l + lv[v].rv), test::clamp8(lv[y].l + lv[v].gv + lv[u].gu),
               test::clamp8(lv[y].l + lv[u].bu)};
  };

  Planes p = test::uniform_planes(512, 512, 0, 0, 0);
  for (int q = 0; q < 256; ++q)
    for (int r = 0; r < 256; ++r) {
      p.u[size_t(r * 256 + q)] = uint8_t(q);
      p.v[size_t(r * 256 + q)] = uint8_t(r);
    }
  int table_bad = 0, block_bad = 0;
  for (int frame = 0; frame < 64; ++frame) {
    for (int r = 0; r < 512; ++r)
      for (int x = 0; x < 512; ++x)
        p.y[size_t(r * 512 + x)] = uint8_t(4 * frame + (x & 1) + 2 * (r & 1));
    const Canvas t = run(p, ConverterChoice::table), s = run(p, ConverterChoice::simd);
    for (int r = 0; r < 512; ++r)
      for (int x = 0; x < 512; ++x) {
        const int y = p.Y(x, r), u = p.U(x, r), v = p.V(x, r);
        table_bad += rgb_of(t.at(x, r)) != table_ref(y, u, v);
        block_bad += rgb_of(s.at(x, r)) != test::simd_rgb(y, u, v, false);
      }
  }
  EXPECT_EQ(table_bad, 0);
  EXPECT_EQ(block_bad, 0);

  Planes row = test::uniform_planes(512, 1, 0, 0, 0);
  int edge_bad = 0;
  for (int v = 0; v < 256; ++v) {
    for (int q = 0; q < 256; ++q) row.u[size_t(q)] = uint8_t(q);
    std::fill(row.v.begin(), row.v.end(), uint8_t(v));
    for (int g = 0; g < 128; ++g) {
      for (int x = 0; x < 512; ++x) row.y[size_t(x)] = uint8_t(2 * g + (x & 1));
      const Canvas s = run(row, ConverterChoice::simd);
      for (int x = 0; x < 512; ++x)
        edge_bad += rgb_of(s.at(x, 0)) != test::simd_rgb(row.Y(x, 0), row.U(x, 0), v, true);
    }
  }
  EXPECT_EQ(edge_bad, 0);
}

// The converters called directly: the two families' entry points and the per-pixel reference
// of the SIMD family that its vector kernels must match byte for byte.
struct Entry {
  const char* name;
  bool simd;
  decltype(&yuv420_to_bgra) opaque;
  decltype(&yuva420_to_bgra) with_alpha;
};
const Entry kEntries[] = {
    {"table", false, &yuv420_to_bgra, &yuva420_to_bgra},
    {"simd", true, &yuv420_to_bgra_simd, &yuva420_to_bgra_simd},
    {"simd_c", true, &yuv420_to_bgra_simd_c, &yuva420_to_bgra_simd_c},
#ifdef QDX_OUTPUT_X86
    {"simd_sse2", true, &yuv420_to_bgra_simd_sse2, &yuva420_to_bgra_simd_sse2},
    {"simd_avx2", true, &yuv420_to_bgra_simd_avx2, &yuva420_to_bgra_simd_avx2},
#endif
};

// Random planes (full 0..255 range, separate strides, exact-size planes) against the per-pixel
// reference, for sizes with odd widths and heights, partial runs of blocks at the row ends and
// every destination layout.
TEST_F(ConverterTest, PicturesMatchTheReferenceInEveryLayout) {
  const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1},  {2, 2},  {3, 3},  {1, 5},  {5, 1},   {4, 5},
                          {5, 4}, {7, 7}, {10, 2}, {12, 3}, {15, 4}, {16, 9}, {33, 18}, {64, 6}};
  uint32_t seed = 1;
  for (const auto& sz : sizes)
    for (bool alpha : {false, true})
      for (const Entry& e : kEntries)
        for (int layout = 0; layout < 4; ++layout) {
          if (std::strcmp(e.name, "simd_avx2") == 0 && (cpu_detected_flags() & kCpuAvx2) == 0)
            continue;
          const bool bottom_up = layout & 1, negative = layout & 2;
          SCOPED_TRACE(testing::Message()
                       << sz[0] << "x" << sz[1] << " alpha=" << alpha << " " << e.name
                       << " bottom_up=" << bottom_up << " neg=" << negative << " seed=" << seed);
          const Planes p = test::random_planes(sz[0], sz[1], seed++, alpha);
          Canvas c(p.width, p.height, bottom_up, negative);
          if (alpha)
            e.with_alpha(cc.get(), p.width, p.height, p.y_stride, p.uv_stride, p.alpha_stride,
                         p.y.data(), p.u.data(), p.v.data(), p.alpha.data(), &c.surface);
          else
            e.opaque(cc.get(), p.width, p.height, p.y_stride, p.uv_stride, p.y.data(), p.u.data(),
                     p.v.data(), &c.surface);
          EXPECT_EQ(c.picture(p.width, p.height), test::expected_picture(p, e.simd));
          EXPECT_TRUE(c.untouched_outside(p.width, p.height));
        }
}

TEST_F(ConverterTest, ChromaSharingOfAThreeByThreePicture) {
  // Luma 128 everywhere; chroma sample (cx, cy) gets its own V so each pixel shows which one it
  // used through its red channel.
  Planes p = test::uniform_planes(3, 3, 128, 128, 128);
  const uint8_t vs[4] = {60, 110, 170, 230};  // (0,0) (1,0) (0,1) (1,1)
  for (int i = 0; i < 4; ++i) p.v[size_t(i)] = vs[i];
  const int used[3][3] = {{0, 0, 1}, {0, 0, 1}, {2, 2, 3}};  // [row][col]
  for (ConverterChoice family : {ConverterChoice::table, ConverterChoice::simd}) {
    const Canvas c = run(p, family);
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 3; ++x) {
        const bool edge = x == 2 || r == 2;
        const Rgb want = family == ConverterChoice::table
                             ? test::table_rgb(128, 128, vs[used[r][x]])
                             : test::simd_rgb(128, 128, vs[used[r][x]], edge);
        EXPECT_EQ(rgb_of(c.at(x, r)), want) << "pixel " << x << "," << r;
      }
  }
}

TEST_F(ConverterTest, AlphaMergeCases) {
  // A 3x2 picture: one 2x2 block and an odd last column. Colour (60, 255, 200) saturates blue
  // at 255, drives green below 0 and leaves red at 165/166.
  Planes p = test::uniform_planes(3, 2, 60, 255, 200);
  p.alpha_stride = 3;
  struct Case {
    uint8_t a[2][3];
  };
  const Case cases[] = {
      {{{0, 0, 0}, {0, 0, 0}}},    // transparent block and edge column
      {{{0, 0, 40}, {0, 7, 40}}},  // one visible block pixel; saturated channel limited to 40
      {{{255, 255, 255}, {255, 255, 255}}},
      {{{100, 3, 1}, {200, 0, 254}}},
  };
  for (const Case& k : cases) {
    p.alpha.assign(&k.a[0][0], &k.a[0][0] + 6);
    for (ConverterChoice family : {ConverterChoice::table, ConverterChoice::simd}) {
      const bool simd = family == ConverterChoice::simd;
      const Canvas c = run(p, family);
      for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 3; ++x) {
          const int a = k.a[r][x];
          const uint32_t px = c.at(x, r);
          const Rgb colour =
              simd ? test::simd_rgb(60, 255, 200, x == 2) : test::table_rgb(60, 255, 200);
          EXPECT_EQ(px, test::merged(colour, a)) << x << "," << r << " simd=" << simd;
          if (a == 0) {
            EXPECT_EQ(px, 0u);
          }
          if (a == 40) {
            EXPECT_EQ(px, 0x28280028u);  // A 40, R 40, G 0, B 40
          }
        }
    }
  }
  // Alpha 255 everywhere gives the bytes of the converters without alpha.
  const Planes opaque = test::random_planes(9, 7, 77, false);
  Planes with_alpha = opaque;
  with_alpha.alpha.assign(size_t(with_alpha.alpha_stride * 6 + 9), 255);
  for (ConverterChoice family : {ConverterChoice::table, ConverterChoice::simd})
    EXPECT_EQ(run(opaque, family).picture(9, 7), run(with_alpha, family).picture(9, 7));
}

}  // namespace
}  // namespace qdx
