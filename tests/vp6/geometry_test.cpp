// The frame layout: strides, plane sizes and origins by size, refused sizes, block offsets
// against the planes of real frames, and the decoder's numbers taken from the same layout.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/frame_buffer.h"
#include "vp6/geometry.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// These tests pin down the arithmetic of vp6_frame_geometry and then hold the rest of the decoder
// to it. A table checks strides, sizes and origins, and another checks the inputs that are
// refused. Block offsets are compared with pointers computed from the planes of a real frame. The
// last test decodes a key frame and expects the core and its frames to carry the same numbers.
TEST(FrameGeometry, LayoutBySize) {
  struct Case {
    int32_t w, h, border;
    int32_t y_stride, uv_stride, y_plane, uv_plane, ext_rows, ext_cols;
  };
  // 100 and 36 are not multiples of 16: the strides round up, the grid rounds up too.
  const Case cases[] = {
      {0, 0, 48, 96, 48, 96 * 96, 48 * 48, 6, 6},
      {176, 144, 48, 272, 144, 272 * 240, 144 * 120, 15, 17},
      {100, 36, 48, 208, 112, 208 * 132, 112 * 66, 9, 13},
      {4080, 4080, 48, 4176, 2096, 4176 * 4176, 2096 * 2088, 261, 261},
      {32, 16, 0, 32, 16, 32 * 16, 16 * 8, 1, 2},
      {32, 16, 16, 64, 32, 64 * 48, 32 * 24, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " border " << c.border);
    Vp6FrameGeometry g{};
    ASSERT_EQ(vp6_frame_geometry(c.w, c.h, &g, c.border), kGeometryOk);
    EXPECT_EQ(g.y_stride, c.y_stride);
    EXPECT_EQ(g.uv_stride, c.uv_stride);
    EXPECT_EQ(g.uv_width, c.w / 2);
    EXPECT_EQ(g.uv_height, c.h / 2);
    EXPECT_EQ(g.y_plane_size, c.y_plane);
    EXPECT_EQ(g.uv_plane_size, c.uv_plane);
    EXPECT_EQ(g.y_origin, c.border * (c.y_stride + 1));
    // The u plane follows the luma rows directly. For 176x144 that is 65280 + 24 * 145 = 68760,
    // and v lies one chroma plane later, at 86040.
    EXPECT_EQ(g.u_origin, c.y_plane + c.border / 2 * (c.uv_stride + 1));
    EXPECT_EQ(g.v_origin, g.u_origin + c.uv_plane);
    // The extra luma stride is the spare row. It counts towards the allocation but not towards the
    // plane size, so it does not move the chroma origins.
    EXPECT_EQ(g.alpha_alloc_size, size_t(c.y_plane) + size_t(c.y_stride));
    EXPECT_EQ(g.alloc_size, g.alpha_alloc_size + 2 * size_t(c.uv_plane));
    EXPECT_EQ(g.mb_margin, c.border / 16);
    EXPECT_EQ(g.ext_mb_rows, c.ext_rows);
    EXPECT_EQ(g.ext_mb_cols, c.ext_cols);
  }
}

TEST(FrameGeometry, RefusesWhatHasNoLayout) {
  struct Case {
    int32_t w, h, border;
  };
  // The sides fail when negative or above the limit. A border fails when it is negative, is no
  // multiple of 16 (40), or is too large even though it is a multiple (272).
  const Case cases[] = {{-16, 16, 48},
                        {16, -1, 48},
                        {kFrameMaxSide + 1, 16, 48},
                        {16, kFrameMaxSide + 16, 48},
                        {16, 16, 40},
                        {16, 16, -16},
                        {16, 16, 272}};
  for (const Case& c : cases) {
    Vp6FrameGeometry g{};
    // A marker value: a refused call must leave the caller's struct as it was.
    g.y_stride = 7;
    EXPECT_EQ(vp6_frame_geometry(c.w, c.h, &g, c.border), kGeometryRefused)
        << c.w << "x" << c.h << " border " << c.border;
    EXPECT_EQ(g.y_stride, 7);  // untouched
  }
  EXPECT_EQ(vp6_frame_geometry(16, 16, nullptr), kGeometryRefused);
  Vp6FrameGeometry g{};
  // The limit itself is still accepted.
  EXPECT_EQ(vp6_frame_geometry(kFrameMaxSide, kFrameMaxSide, &g), kGeometryOk);
  PlanarFrame* f = frame_record_create();
  ASSERT_NE(f, nullptr);
  // The same refusal reaches callers of frame_create as an error code with no buffer attached, and
  // callers of frame_alloc_size as a size of zero.
  EXPECT_EQ(frame_create(f, 16, 16, 40, false), kFrameBadLayout);
  EXPECT_EQ(f->buffer, nullptr);
  EXPECT_EQ(frame_alloc_size(-16, 16, kFrameBorder, false), 0u);
  frame_record_destroy(f);
}

// Every block offset of the grid's visible part lands on the sample of a real frame that the
// block covers: luma (16c + 8(k & 1), 16r + 8(k >> 1)), chroma (8c, 8r) in its plane.
TEST(FrameGeometry, BlockOffsetsLandOnTheFramesSamples) {
  for (const auto& [w, h] : {std::pair{48, 32}, std::pair{176, 144}, std::pair{16, 16}}) {
    Vp6FrameGeometry g{};
    ASSERT_EQ(vp6_frame_geometry(w, h, &g), kGeometryOk);
    PlanarFrame* f = frame_record_create();
    ASSERT_EQ(frame_create(f, w, h, kFrameBorder, false), kFrameOk);
    // Block offsets count macroblocks from the corner of the border, so visible positions are
    // shifted by the margin. With a margin of 3, visible macroblock (0, 0) starts 48 rows down and
    // 48 samples in, exactly at the luma origin.
    const int32_t m = g.mb_margin;
    for (int32_t r = 0; r < h / 16; ++r) {
      for (int32_t c = 0; c < w / 16; ++c) {
        for (int32_t k = 0; k < 4; ++k) {
          const uint8_t* want = f->y + (16 * r + 8 * (k >> 1)) * f->y_stride + 16 * c + 8 * (k & 1);
          ASSERT_EQ(f->buffer + vp6_block_offset(g, k, r + m, c + m), want)
              << w << "x" << h << " mb " << r << "," << c << " block " << k;
        }
        // Chroma macroblocks are 8x8, so the same margin of 3 gives 24 samples, the chroma border.
        // Block 4 lies in u and block 5 in v.
        ASSERT_EQ(f->buffer + vp6_block_offset(g, 4, r + m, c + m),
                  f->u + 8 * r * f->uv_stride + 8 * c);
        ASSERT_EQ(f->buffer + vp6_block_offset(g, 5, r + m, c + m),
                  f->v + 8 * r * f->uv_stride + 8 * c);
      }
    }
    // The grid's first macroblock is the buffer's first sample, its last one ends at the end
    // of the luma plane.
    EXPECT_EQ(vp6_block_offset(g, 0, 0, 0), 0);
    // Block 3 is the lower right quarter, so 7 rows down and 8 samples across is one past the end
    // of its last row. The subtracted term is the stride's padding, which is zero for these three
    // sizes: 176x144 has 17 * 16 = 272.
    EXPECT_EQ(vp6_block_offset(g, 3, g.ext_mb_rows - 1, g.ext_mb_cols - 1) + 7 * g.y_stride + 8,
              g.y_plane_size - (g.y_stride - 16 * g.ext_mb_cols));
    frame_record_destroy(f);
  }
}

TEST(FrameGeometry, DecoderTakesItsNumbersFromTheLayout) {
  const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst(vp6_create(), &vp6_destroy);
  ASSERT_NE(inst, nullptr);
  test::FrameSpec spec;
  spec.rows = 5;
  spec.cols = 7;
  const std::vector<uint8_t> key = test::build_frame(spec);
  ASSERT_EQ(vp6_decode(inst.get(), key.data(), uint32_t(key.size())), kVp6Ok);
  const Vp6Core& core = *inst->core;
  Vp6FrameGeometry g{};
  // 7 columns and 5 rows of 16 samples each.
  ASSERT_EQ(vp6_frame_geometry(112, 80, &g), kGeometryOk);
  EXPECT_EQ(core.y_stride, g.y_stride);
  EXPECT_EQ(core.uv_stride, g.uv_stride);
  EXPECT_EQ(core.y_plane_size, g.y_plane_size);
  EXPECT_EQ(core.yu_plane_size, g.y_plane_size + g.uv_plane_size);
  EXPECT_EQ(core.ext_mb_rows, g.ext_mb_rows);
  EXPECT_EQ(core.ext_mb_cols, g.ext_mb_cols);
  // An offset computed once from the core's layout can only address the same sample in all of
  // these frames if they agree on strides and origins.
  for (const PlanarFrame* f : {core.previous, core.current, core.golden, core.postproc_frames[0]}) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->y_stride, g.y_stride);
    EXPECT_EQ(f->uv_stride, g.uv_stride);
    EXPECT_EQ(f->y - f->buffer, g.y_origin);
    EXPECT_EQ(f->v - f->buffer, g.v_origin);
  }
}

}  // namespace
}  // namespace qdx
