// Whole frames built from chosen syntax, decoded through the public interface.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "output/surface.h"
#include "stream_writer.h"
#include "vp6/memory.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

using test::FrameSpec;
using test::MbChoice;

struct Decoder {
  // Fixed level 0: the pictures are the references themselves.
  Decoder() : inst(vp6_create()) { vp6_set_postproc(inst, 1, 0); }
  ~Decoder() { vp6_destroy(inst); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  int32_t decode(const std::vector<uint8_t>& f) {
    return vp6_decode(inst, f.data(), static_cast<uint32_t>(f.size()));
  }
  int32_t get(int32_t w, int32_t h) { return vp6_get_frame(inst, nullptr, w, h, 0, nullptr); }
  Vp6Instance* inst;
};

struct Plane {
  std::vector<uint8_t> s;
  int32_t w = 0, h = 0;
  uint8_t at(int32_t x, int32_t y) const {
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return s[static_cast<size_t>(y * w + x)];
  }
};

Plane copy_plane(const uint8_t* p, int32_t w, int32_t h, int32_t stride) {
  Plane out;
  out.w = w;
  out.h = h;
  for (int32_t y = 0; y < h; ++y) out.s.insert(out.s.end(), p + y * stride, p + y * stride + w);
  return out;
}

struct Picture {
  Plane y, u, v;
};

Picture handed_out(const Decoder& d) {
  const Vp6Instance& i = *d.inst;
  Picture p;
  p.y = copy_plane(i.planes->y, i.width, i.height, i.y_stride);
  if (i.planes->u) {
    p.u = copy_plane(i.planes->u, i.width / 2, i.height / 2, i.uv_stride);
    p.v = copy_plane(i.planes->v, i.width / 2, i.height / 2, i.uv_stride);
  }
  return p;
}

// A key frame of 3x2 macroblocks whose DC tokens differ from block to block.
FrameSpec textured_key() {
  FrameSpec s;
  s.rows = 2;
  s.cols = 3;
  // Chroma prediction starts at 128: the first chroma blocks bring it near mid-range.
  s.dc = [](int32_t r, int32_t c, int32_t k) {
    const int32_t v = (r * 5 + c * 3 + k * 7) % 9 - 4;
    return k >= 4 && r == 0 && c == 0 ? v - 128 : v;
  };
  return s;
}

// An inter frame on textured_key's grid whose every macroblock is mode 0 (vector context 1):
// a copy of the previous picture.
FrameSpec copy_frame() {
  FrameSpec s;
  s.key = false;
  s.frame_rows = 2;
  s.frame_cols = 3;
  s.mb = [](int32_t, int32_t) { return MbChoice{0, {0, 0}, 1}; };
  return s;
}

TEST(Decode, FlatKeyFrameIsMidGreyLuma) {
  for (const bool separated : {true, false}) {
    Decoder d;
    FrameSpec s;
    s.profile = separated ? 0 : 1;
    s.separated = separated;
    ASSERT_EQ(d.decode(test::build_frame(s)), 0);
    ASSERT_EQ(d.get(32, 32), 0);
    const Picture p = handed_out(d);
    for (uint8_t v : p.y.s) ASSERT_EQ(v, 128);
    // Chroma DC prediction starts from 128: flat, and the same in every block.
    for (uint8_t v : p.u.s) ASSERT_EQ(v, p.u.s[0]);
    for (uint8_t v : p.v.s) ASSERT_EQ(v, p.u.s[0]);
  }
}

TEST(Decode, InterZeroModeCopiesAndCodedVectorShifts) {
  Decoder d;
  const FrameSpec key = textured_key();
  ASSERT_EQ(d.decode(test::build_frame(key)), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture k = handed_out(d);
  // Every luma 8x8 block is flat; neighbours differ, so shifts are visible.
  EXPECT_NE(k.y.at(0, 0), k.y.at(8, 0));

  const FrameSpec copy = copy_frame();
  ASSERT_EQ(d.decode(test::build_frame(copy)), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture c = handed_out(d);
  EXPECT_EQ(c.y.s, k.y.s);
  EXPECT_EQ(c.u.s, k.u.s);
  EXPECT_EQ(c.v.s, k.v.s);

  // Mode 2 everywhere with one vector (8, -16) quarter samples: luma (+2, -4), chroma
  // (+1, -2). The first macroblock codes it from (0, 0), all others from the nearest.
  FrameSpec shift = copy;
  shift.mb = [](int32_t r, int32_t col) {
    if (r == 0 && col == 0) return MbChoice{2, {8, -16}, 1};
    return MbChoice{2, {0, 0}, 2};
  };
  ASSERT_EQ(d.decode(test::build_frame(shift)), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture m = handed_out(d);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(m.y.at(x, y), c.y.at(x + 2, y - 4)) << x << "," << y;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      ASSERT_EQ(m.u.at(x, y), c.u.at(x + 1, y - 2));
      ASSERT_EQ(m.v.at(x, y), c.v.at(x + 1, y - 2));
    }
}

TEST(Decode, BoundsFailureEndsTheBodyAndLeavesZeroSamples) {
  // x = -184 keeps a first-column macroblock at X = 8 (passes); -188 puts it at 4 (fails).
  for (const int16_t x : {int16_t{-184}, int16_t{-188}}) {
    Decoder d;
    ASSERT_EQ(d.decode(test::build_frame(textured_key())), 0);
    FrameSpec inter;
    inter.key = false;
    inter.frame_rows = 2;
    inter.frame_cols = 3;
    inter.mb = [x](int32_t r, int32_t c) {
      if (r == 0 && c == 0) return MbChoice{2, {x, 0}, 1};
      return MbChoice{0, {0, 0}, 2};
    };
    ASSERT_EQ(d.decode(test::build_frame(inter)), 0) << "the frame still counts as decoded";
    ASSERT_EQ(d.get(48, 32), 0);
    const Picture p = handed_out(d);
    if (x == -188) {
      // Nothing was decoded into the fresh buffer: defined zeros.
      for (uint8_t v : p.y.s) ASSERT_EQ(v, 0);
      for (uint8_t v : p.u.s) ASSERT_EQ(v, 0);
    } else {
      EXPECT_NE(p.y.at(40, 24), 0);
    }
  }
}

// Every border sample of the plane at p (w x h, `border` wide) equals its nearest visible one.
void expect_replicated_borders(const uint8_t* p, int32_t w, int32_t h, int32_t stride,
                               int32_t border, const char* name) {
  for (int32_t y = -border; y < h + border; ++y)
    for (int32_t x = -border; x < w + border; ++x) {
      if (x >= 0 && x < w && y >= 0 && y < h) continue;
      const int32_t cx = x < 0 ? 0 : (x >= w ? w - 1 : x), cy = y < 0 ? 0 : (y >= h ? h - 1 : y);
      ASSERT_EQ(p[y * stride + x], p[cy * stride + cx]) << name << " " << x << "," << y;
    }
}

TEST(Decode, BordersReplicateTheEdgesOfWholeAndStoppedFrames) {
  // A shifted picture, then a copy of it into the buffer that still holds the key frame:
  // whole, or stopped by a vector out of bounds in the second macroblock of the first or of the
  // second row (-252 puts a second-column macroblock out). The rows done, the row stopped in
  // and the rows left all have the borders of their samples.
  for (const int32_t stop_row : {-1, 0, 1}) {
    Decoder d;
    ASSERT_EQ(d.decode(test::build_frame(textured_key())), 0);
    FrameSpec shift;
    shift.key = false;
    shift.frame_rows = 2;
    shift.frame_cols = 3;
    shift.mb = [](int32_t r, int32_t col) {
      if (r == 0 && col == 0) return MbChoice{2, {8, -16}, 1};
      return MbChoice{2, {0, 0}, 2};
    };
    ASSERT_EQ(d.decode(test::build_frame(shift)), 0);
    FrameSpec copy = shift;
    copy.mb = [stop_row](int32_t r, int32_t col) {
      if (r == stop_row && col == 1) return MbChoice{2, {-252, 0}, 1};
      return MbChoice{0, {0, 0}, 1};
    };
    ASSERT_EQ(d.decode(test::build_frame(copy)), 0);
    const PlanarFrame& f = *d.inst->core->previous;
    expect_replicated_borders(f.y, f.width, f.height, f.y_stride, f.border, "y");
    expect_replicated_borders(f.u, f.uv_width, f.uv_height, f.uv_stride, f.border / 2, "u");
    expect_replicated_borders(f.v, f.uv_width, f.uv_height, f.uv_stride, f.border / 2, "v");
  }
}

TEST(Decode, RefusalsAndGetFrameGate) {
  Decoder d;
  EXPECT_EQ(d.get(0, 0), kVp6Refused) << "nothing decoded yet";
  FrameSpec inter;
  inter.key = false;
  EXPECT_EQ(d.decode(test::build_frame(inter)), kVp6Refused) << "inter frame before a key frame";
  ASSERT_EQ(d.decode(test::build_frame(FrameSpec{})), 0);
  EXPECT_EQ(d.get(33, 32), kVp6Refused) << "larger than the frame";
  EXPECT_EQ(d.inst->planes->y, nullptr);
  EXPECT_EQ(d.get(32, 32), 0);
  const uint8_t bad[4] = {0x00, 0x04, 0x80, 0x00};  // key frame, version 9
  EXPECT_EQ(vp6_decode(d.inst, bad, 4), kVp6Refused);
  EXPECT_EQ(d.get(32, 32), kVp6Refused);
  ASSERT_EQ(d.decode(test::build_frame(inter)), 0) << "references survive a refused frame";
  EXPECT_EQ(d.get(32, 32), 0);
}

TEST(Decode, SameSizeKeyFrameKeepsStorageNewSizeParksOld) {
  Decoder d;
  ASSERT_EQ(d.decode(test::build_frame(FrameSpec{})), 0);
  Vp6Core& core = *d.inst->core;
  uint8_t* const golden = core.golden_base;
  ASSERT_EQ(d.get(32, 32), 0);
  ASSERT_EQ(d.decode(test::build_frame(FrameSpec{})), 0);
  EXPECT_EQ(core.golden_base, golden);

  // A new size parks the frame still handed out; its planes stay readable until get-frame.
  const uint8_t* shown = d.inst->planes->y;
  FrameSpec big;
  big.rows = 3;
  big.cols = 4;
  ASSERT_EQ(d.decode(test::build_frame(big)), 0);
  EXPECT_EQ(shown[0], 128);  // still readable (ASan would catch a freed buffer)
  ASSERT_EQ(d.get(64, 48), 0);
  for (PlanarFrame* p : core.parked) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(core.width, 64);
  EXPECT_EQ(core.height, 48);
}

TEST(Decode, AlphaDecoderReconstructsLumaOnlyAfterTheLink) {
  Decoder colour, alpha;
  ASSERT_EQ(alpha.decode(test::build_frame(textured_key())), 0);
  ASSERT_EQ(alpha.get(48, 32), 0);
  vp6_link_alpha(colour.inst, alpha.inst);
  EXPECT_EQ(colour.inst->planes->alpha, alpha.inst->planes->y);
  EXPECT_EQ(colour.inst->alpha_stride, alpha.inst->y_stride);
  const Picture first = handed_out(alpha);
  EXPECT_NE(first.u.s[0], 0) << "the first frame had chroma reconstructed";

  const FrameSpec copy = copy_frame();
  ASSERT_EQ(alpha.decode(test::build_frame(copy)), 0);
  ASSERT_EQ(alpha.get(48, 32), 0);
  const Picture second = handed_out(alpha);
  EXPECT_EQ(second.y.s, first.y.s);
  for (uint8_t v : second.u.s) ASSERT_EQ(v, 0) << "chroma no longer reconstructed";

  // A rebuild after the link makes luma-only frames.
  FrameSpec big;
  big.rows = 3;
  ASSERT_EQ(alpha.decode(test::build_frame(big)), 0);
  ASSERT_EQ(alpha.get(32, 48), 0);
  EXPECT_EQ(alpha.inst->planes->u, nullptr);
  EXPECT_EQ(alpha.inst->planes->v, nullptr);
}

TEST(Decode, LevelZeroCallbackGetsTheWholeFrameOnce) {
  Decoder d;
  ASSERT_EQ(d.decode(test::build_frame(textured_key())), 0);
  struct Call {
    uint32_t user;
    int32_t first, count, ys, cs;
    PlanePointers p;
  };
  static std::vector<Call> calls;
  calls.clear();
  const RowCallback cb = [](uint32_t user, int32_t first, int32_t count, const PlanePointers* p,
                            int32_t ys, int32_t cs) {
    calls.push_back({user, first, count, ys, cs, *p});
  };
  ASSERT_EQ(vp6_get_frame(d.inst, nullptr, 48, 32, 77, cb), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].user, 77u);
  EXPECT_EQ(calls[0].first, 0);
  EXPECT_EQ(calls[0].count, 32);
  EXPECT_EQ(calls[0].p.y, d.inst->planes->y);
  EXPECT_EQ(calls[0].ys, d.inst->y_stride);
}

TEST(Decode, SetPostprocTypesAndParameterQuery) {
  struct Case {
    std::vector<std::pair<int32_t, uint8_t>> calls;
    uint32_t budget;
    int32_t level;
  };
  const Case cases[] = {
      {{{0, 0}}, 70, 0},                              // same type as at creation: nothing changes
      {{{3, 0}}, 0, 2},                               // fixed level type - 1
      {{{5, 1}}, 0, 4},           {{{6, 0}}, 70, 0},  // adaptive
      {{{2, 0}, {0, 1}}, 140, 0},                     // type 0 after another type, flag set
      {{{2, 0}, {2, 1}}, 0, 1},  // same type twice: the second call does nothing
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst(vp6_create(), &vp6_destroy);
    for (const auto& [type, flag] : c.calls) vp6_set_postproc(inst.get(), type, flag);
    EXPECT_EQ(inst->core->postproc_budget, c.budget);
    int32_t level = -1;
    vp6_core_get_param(inst->core, 0, &level);
    EXPECT_EQ(level, c.level);
    int32_t untouched = -5;
    vp6_core_get_param(inst->core, 1, &untouched);
    EXPECT_EQ(untouched, -5);
  }
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

TEST(Decode, RowHookRunsOncePerMacroblockRow) {
  static int rows = 0;
  rows = 0;
  vp6_set_row_callback([](uint32_t arg) { rows += int(arg); }, 1);
  {
    Decoder d;  // creating a decoder keeps the hook
    FrameSpec s = textured_key();
    s.rows = 5;
    ASSERT_EQ(d.decode(test::build_frame(s)), 0);
  }
  vp6_set_row_callback(nullptr, 0);
  EXPECT_EQ(rows, 5);
}

TEST(Decode, PostprocLevelsHandOutTheirOwnFrame) {
  for (int32_t type = 2; type <= 5; ++type) {
    Decoder d;
    vp6_set_postproc(d.inst, type, 0);
    ASSERT_EQ(d.decode(test::build_frame(textured_key())), 0);
    ASSERT_EQ(d.get(48, 32), 0);
    const PlanarFrame* out = d.inst->core->postproc_frames[0];
    EXPECT_EQ(d.inst->planes->y, out->y) << type;
    EXPECT_EQ(d.inst->y_stride, out->y_stride);
  }
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

TEST(Decode, SteadyStateDecodingAllocatesNothing) {
  Decoder d;
  FrameSpec inter;
  inter.key = false;
  inter.frame_rows = 2;
  inter.frame_cols = 3;
  inter.mb = [](int32_t r, int32_t c) {
    if (r == 0 && c == 0) return MbChoice{2, {-3, 5}, 1};
    return MbChoice{2, {0, 0}, 2};
  };
  const std::vector<uint8_t> key = test::build_frame(textured_key()), f = test::build_frame(inter);
  ASSERT_EQ(d.decode(key), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const uint64_t before = aligned_alloc_count();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(d.decode(i % 5 == 4 ? key : f), 0);
    ASSERT_EQ(d.get(48, 32), 0);
  }
  EXPECT_EQ(aligned_alloc_count(), before);
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

TEST(Decode, GetFrameConvertsIntoATargetOrAnswers6) {
  Decoder d;
  ASSERT_EQ(d.decode(test::build_frame(FrameSpec{})), 0);
  std::vector<uint32_t> px(32 * 32, 0xDEADBEEF);
  OutputSurface s{kOutputFormatBgra32, 32, 32, 0, 4 * 32, reinterpret_cast<uint8_t*>(px.data())};
  ASSERT_EQ(vp6_get_frame(d.inst, &s, 32, 32, 0, nullptr), 0);
  EXPECT_NE(px[0], 0xDEADBEEFu);
  EXPECT_EQ(px[0] >> 24, 0xFFu) << "opaque without an alpha decoder";
  s.format = 2;
  px.assign(px.size(), 0xDEADBEEF);
  EXPECT_EQ(vp6_get_frame(d.inst, &s, 32, 32, 0, nullptr), kVp6OutputFailed);
  EXPECT_EQ(px[0], 0xDEADBEEFu);
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

TEST(Decode, FourVectorMacroblockMovesEachBlockAndChromaByTheAverage) {
  Decoder d;
  ASSERT_EQ(d.decode(test::build_frame(textured_key())), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture k = handed_out(d);

  // Macroblock (0, 0): blocks move by (4, 0), (0, 0), (4, 4), (0, 4) samples; the chroma
  // vector is the rounded quarter of the sums (32, 32), one chroma sample each way. All other
  // macroblocks copy.
  FrameSpec inter;
  inter.key = false;
  inter.frame_rows = 2;
  inter.frame_cols = 3;
  inter.mb = [](int32_t r, int32_t c) {
    MbChoice m{0, {0, 0}, 2};
    if (r == 0 && c == 0) {
      m.mode = 7;
      m.context = 1;
      const int32_t modes[4] = {2, 0, 2, 2};
      const MotionVector deltas[4] = {{16, 0}, {0, 0}, {16, 16}, {0, 16}};
      for (int b = 0; b < 4; ++b) {
        m.block_modes[b] = modes[b];
        m.block_deltas[b] = deltas[b];
      }
    }
    return m;
  };
  ASSERT_EQ(d.decode(test::build_frame(inter)), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture p = handed_out(d);
  const int32_t shift[4][2] = {{4, 0}, {0, 0}, {4, 4}, {0, 4}};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      int32_t dx = 0, dy = 0;
      if (x < 16 && y < 16) {
        const int b = (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
        dx = shift[b][0];
        dy = shift[b][1];
      }
      ASSERT_EQ(p.y.at(x, y), k.y.at(x + dx, y + dy)) << x << "," << y;
    }
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const int32_t o = x < 8 && y < 8 ? 1 : 0;
      ASSERT_EQ(p.u.at(x, y), k.u.at(x + o, y + o)) << x << "," << y;
      ASSERT_EQ(p.v.at(x, y), k.v.at(x + o, y + o));
    }
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

TEST(Decode, GoldenFrameFollowsKeyFramesAndRefreshes) {
  Decoder d;
  ASSERT_EQ(d.decode(test::build_frame(textured_key())), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture key = handed_out(d);

  const auto shifted = [](bool refresh, int16_t vx) {
    FrameSpec s;
    s.key = false;
    s.frame_rows = 2;
    s.frame_cols = 3;
    s.golden_refresh = refresh;
    s.mb = [vx](int32_t r, int32_t c) {
      if (r == 0 && c == 0) return MbChoice{2, {vx, 0}, 1};
      return MbChoice{2, {0, 0}, 2};
    };
    return test::build_frame(s);
  };
  FrameSpec golden;
  golden.key = false;
  golden.frame_rows = 2;
  golden.frame_cols = 3;
  golden.mb = [](int32_t, int32_t) { return MbChoice{5, {0, 0}, 1}; };
  const std::vector<uint8_t> from_golden = test::build_frame(golden);

  ASSERT_EQ(d.decode(shifted(false, 8)), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture moved = handed_out(d);
  ASSERT_NE(moved.y.s, key.y.s);
  ASSERT_EQ(d.decode(from_golden), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  EXPECT_EQ(handed_out(d).y.s, key.y.s) << "golden is still the key frame";
  EXPECT_EQ(handed_out(d).u.s, key.u.s);

  ASSERT_EQ(d.decode(shifted(true, -12)), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  const Picture refreshed = handed_out(d);
  ASSERT_EQ(d.decode(from_golden), 0);
  ASSERT_EQ(d.get(48, 32), 0);
  EXPECT_EQ(handed_out(d).y.s, refreshed.y.s) << "golden refreshed from the inter frame";
  EXPECT_EQ(handed_out(d).v.s, refreshed.v.s);
}

}  // namespace
}  // namespace qdx
