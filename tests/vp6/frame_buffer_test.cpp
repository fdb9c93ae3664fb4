// Frame layout, decoder geometry, border extension, golden copy and parking.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/frame_borders.h"
#include "vp6/frame_buffer.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// These tests check how frame_create lays out a plane buffer, how frame_extend_borders fills the
// margin around the picture, what frame_copy_golden carries over, and how the decoder rebuilds its
// frames when the size changes. FrameOwner ties each record to a scope, so the record is destroyed
// even when an ASSERT leaves the test early. The pointers y, u and v address the first visible
// sample, so negative rows and columns reach into the border.
struct FrameOwner {
  FrameOwner() : f(frame_record_create()) {}
  ~FrameOwner() { frame_record_destroy(f); }
  FrameOwner(const FrameOwner&) = delete;
  FrameOwner& operator=(const FrameOwner&) = delete;
  PlanarFrame* f;
};

TEST(FrameBuffer, LayoutOfColourAndAlphaFrames) {
  struct Case {
    int32_t w, h;
    bool alpha;
    int32_t y_stride, uv_stride;
    size_t alloc;
  };
  // For 176x144 the luma stride is 176 + 2 * 48 = 272, and 144 + 96 = 240 rows plus one spare row
  // give 272 * 241. Chroma is 88 + 48 = 136 wide, rounded up to 144, with 72 + 48 = 120 rows, so
  // 17280 bytes a plane. The alpha frame drops both chroma planes but keeps the spare row.
  const Case cases[] = {
      {176, 144, false, 272, 144, size_t{272} * 241 + 2 * 17280},
      {176, 144, true, 272, 144, size_t{272} * 241},
      {0, 0, false, 96, 48, size_t{96} * 97 + 2 * 48 * 48},
  };
  for (const Case& c : cases) {
    FrameOwner o;
    ASSERT_EQ(frame_create(o.f, c.w, c.h, kFrameBorder, c.alpha), 0);
    EXPECT_EQ(o.f->y_stride, c.y_stride);
    EXPECT_EQ(o.f->uv_stride, c.uv_stride);
    EXPECT_EQ(frame_alloc_size(c.w, c.h, kFrameBorder, c.alpha), c.alloc);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o.f->buffer) % 32, 0u);
    // 48 rows down and 48 samples in, which is 48 * stride + 48.
    EXPECT_EQ(o.f->y, o.f->buffer + 48 * (c.y_stride + 1));
    if (c.alpha) {
      EXPECT_EQ(o.f->u, nullptr);
      EXPECT_EQ(o.f->v, nullptr);
    } else {
      const size_t ysize = size_t(c.y_stride) * size_t(c.h + 96);
      const size_t csize = size_t(c.uv_stride) * size_t(c.h / 2 + 48);
      EXPECT_EQ(o.f->u, o.f->buffer + ysize + 24 * (c.uv_stride + 1));
      EXPECT_EQ(o.f->v, o.f->u + csize);
    }
    // New frames are zero-filled, borders and the spare row included.
    const size_t n = c.alloc;
    // A step of 97 shares no factor with the strides, so the probes drift across the columns. It
    // can miss the final byte, which is checked separately below.
    for (size_t i = 0; i < n; i += 97) ASSERT_EQ(o.f->buffer[i], 0);
    EXPECT_EQ(o.f->buffer[n - 1], 0);
  }
  EXPECT_EQ(frame_create(nullptr, 16, 16, 48, false), -2);
}

TEST(FrameBuffer, BorderExtensionReplicatesEdgesAndCorners) {
  FrameOwner o;
  ASSERT_EQ(frame_create(o.f, 16, 16, kFrameBorder, false), 0);
  PlanarFrame& f = *o.f;
  // The values run from 1 at the top left to 1 + 225 + 15 = 241 at the bottom right, so they fit a
  // byte and the corners can be told apart.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) f.y[y * f.y_stride + x] = static_cast<uint8_t>(1 + y * 15 + x);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      f.u[y * f.uv_stride + x] = static_cast<uint8_t>(100 + y * 8 + x);
      f.v[y * f.uv_stride + x] = static_cast<uint8_t>(200 - y * 8 - x);
    }
  frame_extend_borders(f, false);
  const int ys = f.y_stride;
  for (int y = -48; y < 0; ++y)
    for (int x = -48; x < 0; ++x) ASSERT_EQ(f.y[y * ys + x], 1);  // top-left corner
  for (int y = 16; y < 64; ++y)
    for (int x = 16; x < 64; ++x) ASSERT_EQ(f.y[y * ys + x], 241);  // bottom-right: the last sample
  for (int x = -48; x < 64; ++x)
    ASSERT_EQ(f.y[-1 * ys + x], f.y[0 * ys + (x < 0 ? 0 : x > 15 ? 15 : x)]);
  for (int y = 0; y < 16; ++y) ASSERT_EQ(f.y[y * ys + 40], f.y[y * ys + 15]);
  const int cs = f.uv_stride;
  for (int y = -24; y < 32; ++y)
    for (int x = -24; x < 32; ++x) {
      // Clamping gives the expected source sample: (x, y) = (20, -5) must equal (7, 0).
      const int cy = y < 0 ? 0 : y > 7 ? 7 : y, cx = x < 0 ? 0 : x > 7 ? 7 : x;
      ASSERT_EQ(f.u[y * cs + x], f.u[cy * cs + cx]);
      ASSERT_EQ(f.v[y * cs + x], f.v[cy * cs + cx]);
    }

  // Golden copy, luma only: the destination's chroma stays as it was.
  FrameOwner g;
  ASSERT_EQ(frame_create(g.f, 16, 16, kFrameBorder, false), 0);
  frame_copy_golden(f, *g.f, true);
  // This is the first byte of the buffer, so the copy has to include the border and not just the
  // picture.
  EXPECT_EQ(g.f->y[-48 * g.f->y_stride - 48], 1);
  EXPECT_EQ(g.f->y[15 * g.f->y_stride + 15], 241);
  // The source holds 100 here, so a zero shows that the chroma was not copied.
  EXPECT_EQ(g.f->u[0], 0);
}

TEST(FrameBuffer, GeometryAtCreationAndTwoRebuildsWithoutGetFrame) {
  const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst(vp6_create(), &vp6_destroy);
  Vp6Core& core = *inst->core;
  EXPECT_EQ(core.width, 0);
  EXPECT_EQ(core.y_stride, 96);
  EXPECT_EQ(core.ext_mb_rows, 6);
  ASSERT_NE(core.coeff_area, nullptr);
  ASSERT_NE(core.previous, nullptr);
  EXPECT_EQ(core.previous->y_stride, 96);

  // Probing a new size rebuilds; a second rebuild frees what the first one parked.
  test::FrameSpec a, b;
  a.rows = 9;
  a.cols = 11;
  b.rows = 2;
  b.cols = 2;
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> fa = test::build_frame(a), fb = test::build_frame(b);
  ASSERT_EQ(vp6_probe_size(inst.get(), fa.data(), uint32_t(fa.size()), 0, &w, &h), 0);
  EXPECT_EQ(w, 176);
  EXPECT_EQ(h, 144);
  EXPECT_EQ(core.y_stride, 272);
  EXPECT_EQ(core.uv_stride, 144);
  EXPECT_EQ(core.ext_mb_cols, 17);
  EXPECT_EQ(core.ext_mb_rows, 15);
  EXPECT_EQ(core.y_plane_size, 272 * 240);
  // 22 is two luma blocks for each of the 11 macroblock columns; chroma has one block per column.
  EXPECT_EQ(core.above_count[0], 22 + 8);
  EXPECT_EQ(core.above_count[1], 11 + 8);
  EXPECT_EQ(core.neighbour_offsets[11], -2 * 17 + 2);
  // Both pointers must be saved before the second probe, which replaces them. The first is not to
  // be dereferenced after that.
  PlanarFrame* const parked_first = core.parked[0];
  PlanarFrame* const made_first = core.previous;
  ASSERT_NE(parked_first, nullptr);
  ASSERT_EQ(vp6_probe_size(inst.get(), fb.data(), uint32_t(fb.size()), 0, &w, &h), 0);
  EXPECT_EQ(core.parked[0], made_first);  // the 176x144 record, the 0x0 one was freed
  EXPECT_EQ(w, 32);
}

}  // namespace
}  // namespace qdx
