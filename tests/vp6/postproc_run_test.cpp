// The postprocessing driver: bands and their callbacks, light deblocking order, noise per row,
// border extension, activity regions and the luma-only run of an alpha decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/intops.h"
#include "frame_fixture.h"
#include "reference_postproc.h"
#include "vp6/postproc_setup.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/postproc_run.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/records.h"

namespace qdx {
namespace {

using test::TestFrame;

struct State {
  PostprocState* s;
  State(int32_t w, int32_t h) : s(postproc_state_create(w, h)) {}
  ~State() { postproc_state_destroy(s); }
};

struct Band {
  uint32_t user;
  int32_t first, rows;
  PlanePointers planes;
  int32_t y_stride, uv_stride;
  std::vector<uint8_t> y, u, v;  // the band's samples as they were when delivered
};

struct Recorder {
  std::vector<Band> bands;
  int32_t width = 0;
  bool chroma = true;
};
// The callback reads this without a test, so it must point at a live recorder for as long as a run
// with record_band can deliver bands.
Recorder* g_recorder = nullptr;

void record_band(uint32_t user, int32_t first, int32_t rows, const PlanePointers* planes,
                 int32_t y_stride, int32_t uv_stride) {
  Band b{user, first, rows, *planes, y_stride, uv_stride, {}, {}, {}};
  const int32_t w = g_recorder->width;
  // The plane pointers refer to the top of the picture, not of the band, so rows are addressed by
  // their absolute numbers. Chroma has half as many: the band of luma rows 16 to 31 brings chroma
  // rows 8 to 15.
  for (int32_t r = first; r < first + rows; ++r)
    b.y.insert(b.y.end(), planes->y + r * y_stride, planes->y + r * y_stride + w);
  if (g_recorder->chroma) {
    for (int32_t r = first / 2; r < (first + rows) / 2; ++r) {
      b.u.insert(b.u.end(), planes->u + r * uv_stride, planes->u + r * uv_stride + w / 2);
      b.v.insert(b.v.end(), planes->v + r * uv_stride, planes->v + r * uv_stride + w / 2);
    }
  }
  g_recorder->bands.push_back(std::move(b));
}

std::vector<uint8_t> rows_of(TestFrame& f, int p, int32_t first, int32_t count) {
  std::vector<uint8_t> out;
  for (int32_t r = first; r < first + count; ++r)
    out.insert(out.end(), f.plane(p) + r * f.stride(p), f.plane(p) + r * f.stride(p) + f.pw(p));
  return out;
}

struct BandCase {
  int32_t width, height, level;
  std::vector<std::pair<int32_t, int32_t>> bands;
};

TEST(PostprocRun, BandsComeInOrderAndAreFinalWhenDelivered) {
  pixel_ops_init();
  const BandCase cases[] = {
      {32, 32, 2, {{0, 16}, {16, 16}}},
      {32, 16, 3, {{0, 16}}},
      {48, 48, 4, {{0, 16}, {16, 16}, {32, 16}}},
      {64, 32, 4, {{0, 16}, {16, 16}}},
      {32, 32, 1, {{0, 32}}},
  };
  // Only the address counts: the pointer has to reach the callback unchanged.
  uint8_t alpha_plane = 0;
  for (const BandCase& c : cases) {
    TestFrame src(c.width, c.height), dst(c.width, c.height);
    src.fill_random(uint32_t(c.width * 131 + c.level));
    State st(c.width, c.height);
    Recorder rec;
    rec.width = c.width;
    g_recorder = &rec;
    ASSERT_TRUE(postproc_run_frames(*st.s, src.f, dst.f, false, c.level, 12, 0xC0FFEEu,
                                    &alpha_plane, record_band));
    g_recorder = nullptr;
    ASSERT_EQ(rec.bands.size(), c.bands.size()) << c.width << "x" << c.height;
    for (size_t i = 0; i < c.bands.size(); ++i) {
      const Band& b = rec.bands[i];
      EXPECT_EQ(b.user, 0xC0FFEEu);
      EXPECT_EQ(b.first, c.bands[i].first);
      EXPECT_EQ(b.rows, c.bands[i].second);
      EXPECT_EQ(b.planes.y, dst.f.y);
      EXPECT_EQ(b.planes.u, dst.f.u);
      EXPECT_EQ(b.planes.v, dst.f.v);
      EXPECT_EQ(b.planes.alpha, &alpha_plane);
      EXPECT_EQ(b.y_stride, dst.f.y_stride);
      EXPECT_EQ(b.uv_stride, dst.f.uv_stride);
      // The left side was copied during delivery and the right side is read after the run; they
      // would differ if the driver changed a band again once it was handed out.
      EXPECT_EQ(b.y, rows_of(dst, 0, b.first, b.rows)) << "luma band " << i;
      EXPECT_EQ(b.u, rows_of(dst, 1, b.first / 2, b.rows / 2)) << "U band " << i;
      EXPECT_EQ(b.v, rows_of(dst, 2, b.first / 2, b.rows / 2)) << "V band " << i;
    }
  }
}

// Blocks of four kinds, so that both branches of every filter and every deringing rule occur.
void fill_mixed(TestFrame& f, uint32_t seed) {
  std::mt19937 rng(seed);
  // Frames without chroma have a null u pointer and get luma only.
  for (int p = 0; p < (f.f.u ? 3 : 1); ++p) {
    for (int32_t by = 0; by < f.ph(p) / 8; ++by) {
      for (int32_t bx = 0; bx < f.pw(p) / 8; ++bx) {
        const uint32_t kind = rng() % 4;
        // The base lies between 20 and 219, so the small offsets of kinds 1 and 2 stay within 13
        // to 233 and no clamping distorts them. Kind 3 turns three of every eight diagonals
        // bright, which puts strong contrast inside the block.
        const auto base = int32_t(rng() % 200) + 20;
        for (int32_t y = 8 * by; y < 8 * by + 8; ++y) {
          for (int32_t x = 8 * bx; x < 8 * bx + 8; ++x) {
            int32_t v = base;
            if (kind == 0) v = int32_t(rng() & 255u);
            if (kind == 1) v += int32_t(rng() % 3);
            if (kind == 2) v += (x % 8) * 2 - (y % 8);
            if (kind == 3) v = (x + y) % 8 < 3 ? 240 : 30;
            f.at(p, x, y) = clamp255(v);
          }
        }
      }
    }
  }
}

// Whatever order the driver works in, the bytes equal those of the whole-plane order.
TEST(PostprocRun, SameBytesAsTheWholePlaneOrder) {
  pixel_ops_init();
  struct Size {
    int32_t w, h;
  } sizes[] = {{16, 16}, {32, 16}, {48, 32}, {32, 48}, {64, 64}, {80, 48}};
  uint32_t seed = 1;
  for (const Size& sz : sizes) {
    for (int32_t level = 1; level <= 4; ++level) {
      for (int32_t q : {0, 20, 45, 63}) {
        for (int mode = 0; mode < 3; ++mode) {  // colour, luma only, alpha-only frames
          const bool alpha_frames = mode == 2;
          // Both outputs begin with the same fill byte, so the comparison of the whole storage
          // below also covers the bytes that a run leaves alone, chroma included when only luma is
          // processed.
          TestFrame src(sz.w, sz.h, alpha_frames), got(sz.w, sz.h, alpha_frames, 0x11),
              want(sz.w, sz.h, alpha_frames, 0x11);
          fill_mixed(src, seed++);
          State a(sz.w, sz.h), b(sz.w, sz.h);
          // Both runs draw from the same two process-wide generators. Their states are saved here
          // and put back before the second run; otherwise that run would add different noise and
          // the bytes could not match.
          const ParkMiller table_gen = noise_table_random(), row_gen = noise_row_random();
          ASSERT_TRUE(
              postproc_run_frames(*a.s, src.f, got.f, mode != 0, level, q, 0, nullptr, nullptr));
          const ParkMiller table_after = noise_table_random(), row_after = noise_row_random();
          noise_table_random() = table_gen;
          noise_row_random() = row_gen;
          ASSERT_TRUE(test::reference_postproc(*b.s, src.f, want.f, mode != 0, level, q, 0, nullptr,
                                               nullptr));
          // A run that drew once too often could still give equal bytes here and would only spoil
          // the next picture; comparing the states catches it.
          EXPECT_EQ(noise_table_random().state, table_after.state);
          EXPECT_EQ(noise_row_random().state, row_after.state);
          ASSERT_EQ(got.storage, want.storage)
              << sz.w << "x" << sz.h << " level " << level << " q " << q << " mode " << mode;
          // At level 2 the sums do not steer any deringing, so a wrong one would not show in the
          // picture; this comparison finds it.
          ASSERT_TRUE(std::equal(a.s->activity, a.s->activity + a.s->block_count, b.s->activity));
        }
      }
    }
  }
}

// A flat plane passes the filters unchanged, so what remains in luma is the noise alone and can be
// predicted sample by sample.
TEST(PostprocRun, FlatPictureGetsOnlyNoiseOneDrawPerRow) {
  pixel_ops_init();
  for (int32_t level = 1; level <= 4; ++level) {
    TestFrame src(48, 32), dst(48, 32);
    src.fill_plane(0, 100);
    src.fill_plane(1, 60);
    src.fill_plane(2, 200);
    State st(48, 32);
    ParkMiller table_gen = noise_table_random();
    ParkMiller row_gen = noise_row_random();
    ASSERT_TRUE(postproc_run_frames(*st.s, src.f, dst.f, false, level, 40, 0, nullptr, nullptr));
    // Each run rebuilds the table with one draw for each of its 48 + 256 = 304 entries, so the
    // copy saved before the run is advanced as many times.
    for (int i = 0; i < 48 + 256; ++i) table_gen.next();
    EXPECT_EQ(noise_table_random().state, table_gen.state) << level;
    const int16_t* table = noise_table();
    for (int32_t y = 0; y < 32; ++y) {
      const uint32_t o = row_gen.next() & 255u;
      for (int32_t x = 0; x < 48; ++x)
        ASSERT_EQ(dst.at(0, x, y), clamp255(100 + table[o + uint32_t(x)])) << level << ":" << y;
    }
    EXPECT_EQ(noise_row_random().state, row_gen.state) << level;
    EXPECT_EQ(dst.visible(1), std::vector<uint8_t>(24 * 16, 60)) << level;
    EXPECT_EQ(dst.visible(2), std::vector<uint8_t>(24 * 16, 200)) << level;
  }
}

TEST(PostprocRun, LightDeblockingOrderNextToAHorizontalEdge) {
  pixel_ops_init();
  // U: a vertical step 100 | 104 at column 8 of a 16x16 plane; q = 20 gives L = 8.
  TestFrame src(32, 32), dst(32, 32);
  src.fill_plane(0, 128);
  src.fill_plane(2, 100);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) src.at(1, x, y) = x < 8 ? 100 : 104;
  State st(32, 32);
  // When the horizontal edge at row 8 is filtered for columns 0 to 7, rows 6 and 7 already hold
  // 101 102 in columns 6 and 7, while rows 8 and 9 still hold 100 100. The filter mixes that
  // difference into rows 6 to 9, and only then is the vertical edge below it treated. Filtering
  // both vertical edges first would give the same pattern in each row.
  ASSERT_TRUE(postproc_run_frames(*st.s, src.f, dst.f, false, 1, 20, 0, nullptr, nullptr));
  // Away from the horizontal edge the step becomes 101 102 | 102 103. At rows 6 to 9 the
  // horizontal edge at row 8 runs between the vertical edges of block rows 0 and 1.
  const uint8_t away[4] = {101, 102, 102, 103};
  const uint8_t above_edge[4] = {101, 101, 102, 103};  // rows 6, 7
  const uint8_t below_edge[4] = {100, 102, 103, 104};  // rows 8, 9
  for (int32_t y = 0; y < 16; ++y) {
    const uint8_t* mid = (y == 6 || y == 7) ? above_edge : (y == 8 || y == 9) ? below_edge : away;
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t want = x < 6 ? 100 : (x > 9 ? 104 : mid[x - 6]);
      EXPECT_EQ(dst.at(1, x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(dst.visible(2), std::vector<uint8_t>(16 * 16, 100));
}

// Level 2 is used because neither deringing nor, in chroma, noise follows the border extension
// there, so the borders must equal the finished edge samples.
TEST(PostprocRun, StrongLevelsExtendChromaBordersAndKeepActivityRegions) {
  pixel_ops_init();
  TestFrame src(32, 32), dst(32, 32);
  src.fill_plane(0, 90);
  src.fill_plane(1, 70);
  src.fill_random(3);
  src.fill_plane(0, 90);  // luma and U flat, V random
  src.fill_plane(1, 70);
  State st(32, 32);
  ASSERT_TRUE(postproc_run_frames(*st.s, src.f, dst.f, false, 2, 30, 0, nullptr, nullptr));
  const int32_t* act = st.s->activity;
  // A 32 x 32 picture has 16 luma blocks, then 4 for U and 4 for V: indices 0 to 15, 16 to 19 and
  // 20 to 23. If V were summed at a wrong offset, its activity could land among the zeros checked
  // here.
  for (int i = 0; i < 16 + 4; ++i) EXPECT_EQ(act[i], 0) << "luma/U block " << i;
  int32_t v_sum = 0;
  for (int i = 20; i < 24; ++i) v_sum += act[i];
  EXPECT_GT(v_sum, 0);
  for (int p = 1; p <= 2; ++p) {
    const int32_t s = dst.stride(p), b = dst.f.border / 2, w = dst.pw(p), h = dst.ph(p);
    const uint8_t* o = dst.plane(p);
    for (int32_t y = -b; y < h + b; ++y) {
      // Clamping each coordinate by itself names the nearest visible sample, so the corners are
      // covered as well: (-3, -5) must equal (0, 0).
      const int32_t cy = clamp(y, 0, h - 1);
      for (int32_t x = -b; x < w + b; ++x) {
        const int32_t cx = clamp(x, 0, w - 1);
        ASSERT_EQ(o[y * s + x], o[cy * s + cx]) << "plane " << p << " at " << x << "," << y;
      }
    }
  }
}

TEST(PostprocRun, AlphaDecoderTouchesLumaOnly) {
  pixel_ops_init();
  // The flag passed to the run, not the kind of frame, decides that luma alone is processed, so it
  // is tried on frames with and without chroma planes.
  for (bool alpha_frames : {false, true}) {
    TestFrame src(32, 32, alpha_frames), dst(32, 32, alpha_frames, 0x5A);
    src.fill_random(9);
    const std::vector<uint8_t> before = dst.storage;
    State st(32, 32);
    Recorder rec;
    rec.width = 32;
    rec.chroma = false;
    g_recorder = &rec;
    ASSERT_TRUE(postproc_run_frames(*st.s, src.f, dst.f, true, 4, 0, 7, nullptr, record_band));
    g_recorder = nullptr;
    ASSERT_EQ(rec.bands.size(), 2u);
    EXPECT_EQ(rec.bands[0].planes.u, dst.f.u);
    if (!alpha_frames) {
      // Steps back from U's first visible sample over 24 border rows and 24 border columns to the
      // corner of U's border. The bytes from there on must be as before the run; the last y_stride
      // bytes of the storage are left out of the comparison.
      const size_t chroma_start =
          size_t(dst.f.u - dst.f.buffer) - size_t(24 * (dst.f.uv_stride + 1));
      EXPECT_TRUE(std::equal(before.begin() + long(chroma_start), before.end() - dst.f.y_stride,
                             dst.storage.begin() + long(chroma_start)));
    }
    EXPECT_NE(dst.visible(0), std::vector<uint8_t>(32 * 32, 0x5A));
  }
}

// Two separate mismatches: frames of different width, and frames that agree with each other but
// not with the state's 16 x 16. Both must be refused before a first band is delivered, as the
// empty recorder shows.
TEST(PostprocRun, RefusesMismatchedFrames) {
  pixel_ops_init();
  TestFrame src(32, 32), dst(48, 32);
  State st(48, 32);
  Recorder rec;
  g_recorder = &rec;
  EXPECT_FALSE(postproc_run_frames(*st.s, src.f, dst.f, false, 2, 0, 0, nullptr, record_band));
  State small(16, 16);
  TestFrame a(32, 32), b(32, 32);
  EXPECT_FALSE(postproc_run_frames(*small.s, a.f, b.f, false, 2, 0, 0, nullptr, record_band));
  g_recorder = nullptr;
  EXPECT_TRUE(rec.bands.empty());
}

TEST(PostprocRun, CoreEntryUsesLastOutputAndFirstOutputFrame) {
  pixel_ops_init();
  TestFrame src(32, 32), dst(32, 32), other(32, 32, false, 0x33);
  src.fill_random(21);
  State st(32, 32);
  auto core = std::make_unique<Vp6Core>();
  // The source is last_output and the result goes to postproc_frames[0]. The second output frame
  // is filled with 0x33 so that a write into it would show.
  core->last_output = &src.f;
  core->postproc_frames[0] = &dst.f;
  core->postproc_frames[1] = &other.f;
  core->postproc = st.s;
  Recorder rec;
  rec.width = 32;
  g_recorder = &rec;
  postproc_run(core.get(), 1, 3, 17, 5, nullptr, record_band);
  g_recorder = nullptr;
  ASSERT_EQ(rec.bands.size(), 2u);
  EXPECT_EQ(rec.bands[0].planes.y, dst.f.y);
  EXPECT_EQ(st.s->level, 3);
  EXPECT_EQ(st.s->quant, 17);
  EXPECT_EQ(other.storage, std::vector<uint8_t>(other.storage.size(), 0x33));
}

// The whole driver gives the same bytes with the scalar table and with the SSE2 and the best
// tables of this processor.
TEST(PostprocRun, DriverMatchesWithEveryTable) {
  pixel_ops_init();
  // The table of kernels is process-wide, so it is saved here and put back at the end; otherwise
  // later tests would run with whatever set was installed last.
  const PixelOps saved = pixel_ops();
  const unsigned have = pixel_cpu_flags();
  for (const unsigned level : {have & unsigned{kPixelCpuSse2}, have}) {
    // Where the flags leave only the scalar set there is nothing to compare: the table would be
    // tested against itself.
    if (level == kPixelCpuC) continue;
    for (int32_t lv = 1; lv <= 4; ++lv) {
      for (int32_t q : {0, 9, 33, 62}) {
        TestFrame src(64, 48), out_c(64, 48), out_s(64, 48);
        src.fill_random(uint32_t(lv * 100 + q));
        for (int32_t y = 0; y < 48; ++y)  // smooth areas too, so that every branch is taken
          for (int32_t x = 0; x < 32; ++x) src.at(0, x, y) = uint8_t(90 + (x / 8) * 3 + (y % 3));
        // One state serves both runs, so the second must not depend on what the first left in it.
        State st(64, 48);
        const ParkMiller table_gen = noise_table_random(), row_gen = noise_row_random();
        pixel_ops_replace_for_testing(pixel_ops_build(kPixelCpuC));
        postproc_run_frames(*st.s, src.f, out_c.f, false, lv, q, 0, nullptr, nullptr);
        noise_table_random() = table_gen;
        noise_row_random() = row_gen;
        pixel_ops_replace_for_testing(pixel_ops_build(level));
        postproc_run_frames(*st.s, src.f, out_s.f, false, lv, q, 0, nullptr, nullptr);
        for (int p = 0; p < 3; ++p)
          EXPECT_EQ(out_c.visible(p), out_s.visible(p))
              << "table " << level << " level " << lv << " q " << q;
      }
    }
  }
  pixel_ops_replace_for_testing(saved);
}

}  // namespace
}  // namespace qdx
