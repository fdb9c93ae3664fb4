// The contact sheet: which frames it shows, how pictures are scaled and composited over the
// checkerboard, and text drawn at the picture's edges.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/font5x7.h"
#include "cli/contact_sheet.h"
#include "cli/frame_export.h"
#include "cli/picture_ops.h"

namespace qdx::test {
namespace {

using cli::RgbaImage;

TEST(ContactSheet, FramesSpreadFromFirstToLast) {
  const struct {
    int64_t frames;
    int32_t tiles;
    std::vector<int64_t> want;
  } cases[] = {
      {12, 6, {0, 2, 4, 7, 9, 11}},
      {5, 16, {0, 1, 2, 3, 4}},  // a short clip: each frame once
      {1, 4, {0}},
      {100, 1, {0}},
      {3000, 4, {0, 1000, 1999, 2999}},
      {0, 4, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::sheet_frames(c.frames, c.tiles), c.want) << c.frames << " frames, " << c.tiles;
  }
}

TEST(ContactSheet, ResamplingKeepsAnEvenColourAndItsAlpha) {
  // Premultiplied 200 x 128 / 255 = 100 (rounded); any size, up or down, keeps it.
  RgbaImage src(64, 48, 0xC8C8C880);
  const struct { int32_t w, h; } sizes[] = {{64, 48}, {17, 9}, {200, 150}, {1, 1}, {63, 47}};
  for (const auto& s : sizes) {
    const RgbaImage out = cli::resample_premultiplied(src, s.w, s.h);
    ASSERT_EQ(out.pixels.size(), size_t(s.w) * size_t(s.h) * 4);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_NEAR(out.pixels[i], 100, 1) << s.w << "x" << s.h << " at " << i / 4;
      ASSERT_NEAR(out.pixels[i + 3], 128, 1) << s.w << "x" << s.h << " at " << i / 4;
    }
  }
  // At its own size a picture comes back pixel for pixel (premultiplied).
  RgbaImage ramp(16, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint8_t* p = ramp.at(x, y);
      p[0] = uint8_t(x * 16);
      p[1] = uint8_t(y * 32);
      p[2] = 7;
      p[3] = 255;
    }
  EXPECT_EQ(cli::resample_premultiplied(ramp, 16, 8).pixels, ramp.pixels);
}

TEST(ContactSheet, TransparentShowsTheCheckerboardOpaqueItsColour) {
  cli::ClipVideo video;
  video.width = 64;
  video.height = 48;
  video.rate = 25;
  video.scale = 1;
  video.frames = 2;
  video.alpha = true;
  const std::vector<RgbaImage> pictures = {RgbaImage(64, 48, 0xFF000000),  // red, alpha 0
                                           RgbaImage(64, 48, 0x0000FFFF)};
  const std::vector<cli::SheetTile> tiles = {{0, 0.0}, {1, 0.04}};
  cli::SheetOptions options;
  options.width = 400;
  const RgbaImage sheet = cli::compose_sheet(video, "clip.qdx", pictures, tiles, options);
  ASSERT_EQ(sheet.width, 400);
  // Two columns of (400 - 2 x 12 - 8) / 2 = 184 pixels, 138 high at 4:3.
  constexpr size_t kTileArea = 184 * 138;
  size_t blue = 0, checker = 0, red = 0, text = 0;
  for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
    const uint8_t* p = &sheet.pixels[i];
    ASSERT_EQ(p[3], 255);
    if (p[0] == 0 && p[1] == 0 && p[2] == 255) ++blue;
    if (p[0] == p[1] && p[1] == p[2] && (p[0] == 0xCC || p[0] == 0x99)) ++checker;
    if (p[0] > p[1] + 40) ++red;
    if (p[0] == 0xE8 && p[1] == 0xE8 && p[2] == 0xE8) ++text;
  }
  EXPECT_EQ(blue, kTileArea);
  EXPECT_EQ(checker, kTileArea);
  EXPECT_EQ(red, 0u);  // colour under alpha 0 never shows
  EXPECT_GT(text, 100u);
}

TEST(ContactSheet, TextIsClippedAtThePictureEdges) {
  RgbaImage img(20, 10, 0x000000FF);
  cli::draw_text(img, -7, -4, "Ag~\x01\xff", 2, 0xFFFFFFFF);
  cli::draw_text(img, 15, 6, "W", 3, 0xFFFFFFFF);
  ASSERT_EQ(img.pixels.size(), 20u * 10u * 4u);
  int lit = 0;
  for (size_t i = 0; i < img.pixels.size(); i += 4) lit += img.pixels[i] == 255;
  EXPECT_GT(lit, 0);
  EXPECT_EQ(cli::text_width("0:00.04", 2), (7 * cli::kGlyphAdvance - 1) * 2);
}

}  // namespace
}  // namespace qdx::test
