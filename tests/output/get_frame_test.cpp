// Decoded frames handed out by the decoder and converted into a caller's surface: colour
// frames, frames with a linked alpha decoder, cropped odd sizes and a refused format.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fixtures.h"
#include "output/output.h"
#include "reference.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

using test::Canvas;
using test::Planes;

// A 3x2-macroblock key frame with a DC and a few AC coefficients per block, so that the
// picture spans dark, bright and saturated colours; `salt` varies the pattern.
std::vector<uint8_t> key_frame(int salt) {
  FrameDesc f;
  f.header.quantizer = 8;
  f.header.mb_rows = 2;
  f.header.mb_cols = 3;
  f.macroblocks.resize(6);
  for (int m = 0; m < 6; ++m)
    for (int b = 0; b < 6; ++b) {
      int16_t* c = f.macroblocks[size_t(m)].blocks[b].coeffs;
      c[0] = int16_t((m * 7 + b * 5 + salt * 3) % 41 - 20);
      c[1] = int16_t((m + b + salt) % 9 - 4);
      c[2] = int16_t((m * 3 + b * 2 + salt) % 7 - 3);
    }
  Vp6Writer w;
  std::vector<uint8_t> out;
  EXPECT_EQ(vp6enc_write_frame(w, f, out), kWriteOk);
  return out;
}

struct Decoder {
  Decoder() : inst(vp6_create()) { vp6_set_postproc(inst, 1, 0); }  // fixed level 0
  ~Decoder() { vp6_destroy(inst); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  int32_t decode(const std::vector<uint8_t>& f) {
    return vp6_decode(inst, f.data(), static_cast<uint32_t>(f.size()));
  }
  Vp6Instance* inst;
};

// The planes the decoder handed out, copied at the requested size.
Planes handed_out(const Vp6Instance& i, bool with_alpha) {
  PlanePointers pp{};
  int32_t ys = 0, cs = 0, as = 0;
  vp6_query(&i, &pp, &ys, &cs, &as);
  Planes p;
  p.width = i.width;
  p.height = i.height;
  p.y_stride = ys;
  p.uv_stride = cs;
  p.alpha_stride = as;
  const int rows = p.height, crows = (p.height + 1) / 2;
  p.y.assign(pp.y, pp.y + ptrdiff_t{ys} * (rows - 1) + p.width);
  p.u.assign(pp.u, pp.u + ptrdiff_t{cs} * (crows - 1) + (p.width + 1) / 2);
  p.v.assign(pp.v, pp.v + ptrdiff_t{cs} * (crows - 1) + (p.width + 1) / 2);
  if (with_alpha) p.alpha.assign(pp.alpha, pp.alpha + ptrdiff_t{as} * (rows - 1) + p.width);
  return p;
}

size_t distinct(const std::vector<uint8_t>& v) {
  return std::set<uint8_t>(v.begin(), v.end()).size();
}

struct GetFrameTest : ::testing::Test {
  void TearDown() override { output_set_converter(ConverterChoice::automatic); }
};

TEST_F(GetFrameTest, HandedOutFrameIsConvertedAtTheRequestedSize) {
  Decoder d;
  ASSERT_EQ(d.decode(key_frame(0)), 0);
  const int sizes[][2] = {{48, 32}, {45, 31}, {1, 1}, {17, 2}};
  for (ConverterChoice family : {ConverterChoice::table, ConverterChoice::simd}) {
    output_set_converter(family);
    for (const auto& sz : sizes) {
      SCOPED_TRACE(testing::Message()
                   << sz[0] << "x" << sz[1] << " simd=" << (family == ConverterChoice::simd));
      Canvas c(sz[0], sz[1], false, true);  // the importer's layout: negative stride
      ASSERT_EQ(vp6_get_frame(d.inst, &c.surface, sz[0], sz[1], 0, nullptr), 0);
      const Planes p = handed_out(*d.inst, false);
      if (sz[0] == 48) {
        ASSERT_GT(distinct(p.y), 40u) << "a picture with texture";
      }
      EXPECT_EQ(c.picture(sz[0], sz[1]),
                test::expected_picture(p, family == ConverterChoice::simd));
      EXPECT_TRUE(c.untouched_outside(sz[0], sz[1]));
    }
  }
}

TEST_F(GetFrameTest, RefusedFormatAnswersSixAndWritesNothing) {
  Decoder d;
  ASSERT_EQ(d.decode(key_frame(1)), 0);
  Canvas c(48, 32, false, false);
  c.surface.format = 4;
  EXPECT_EQ(vp6_get_frame(d.inst, &c.surface, 48, 32, 0, nullptr), kVp6OutputFailed);
  EXPECT_TRUE(c.untouched());
  EXPECT_EQ(vp6_get_frame(d.inst, nullptr, 48, 32, 0, nullptr), 0);
}

TEST_F(GetFrameTest, LinkedAlphaPlaneBecomesTheFourthByte) {
  Decoder colour, alpha;
  for (int frame = 0; frame < 2; ++frame) {
    // The importer's order: the alpha frame first, then the link, then the colour frame.
    ASSERT_EQ(alpha.decode(key_frame(5 + frame)), 0);
    ASSERT_EQ(vp6_get_frame(alpha.inst, nullptr, 47, 31, 0, nullptr), 0);
    vp6_link_alpha(colour.inst, alpha.inst);
    ASSERT_EQ(colour.decode(key_frame(2 + frame)), 0);
    for (ConverterChoice family : {ConverterChoice::table, ConverterChoice::simd}) {
      output_set_converter(family);
      Canvas c(47, 31, false, true);
      ASSERT_EQ(vp6_get_frame(colour.inst, &c.surface, 47, 31, 0, nullptr), 0);
      const Planes p = handed_out(*colour.inst, true);
      ASSERT_GT(distinct(p.alpha), 20u) << "an alpha plane with many levels";
      EXPECT_EQ(c.picture(47, 31), test::expected_picture(p, family == ConverterChoice::simd))
          << "frame " << frame;
    }
  }
}

}  // namespace
}  // namespace qdx
