// SIMD postprocessing kernels against their C references, byte for byte, with canaries.
#include <gtest/gtest.h>

#include "frame_fixture.h"

#include <random>
#include <vector>

#include "vp6/postproc_setup.h"
#include "vp6/pixel/deblock.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_ops.h"
#include "vp6/postproc_run.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

constexpr int32_t kW = 40, kH = 32, kBorder = 16, kStride = kW + 2 * kBorder;

// Picture kinds that reach both branches of the strong filter.
void fill(std::vector<uint8_t>& px, int kind, std::mt19937& rng) {
  for (size_t i = 0; i < px.size(); ++i) {
    // Coordinates are counted from the corner of the border. In the strip test that border is 16
    // samples, two whole blocks, so the tiles of kind 2 line up with the picture's block edges and
    // put steps of about 40 or 80 there.
    const auto x = int32_t(i % kStride), y = int32_t(i / kStride);
    switch (kind) {
      case 0: px[i] = uint8_t(rng()); break;
      case 1: px[i] = uint8_t(100 + rng() % 5); break;  // nearly flat: smoothing
      case 2: px[i] = uint8_t(60 + ((x / 8 + y / 8) % 3) * 40 + rng() % 3); break;  // blocky
      default: px[i] = uint8_t(rng() % 2 ? 0 : 255); break;                         // extremes
    }
  }
}

TEST(PostprocSimd, DeblockStripMatchesC) {
  const uint32_t seed = 20261222;
  std::mt19937 rng(seed);
  for (int kind = 0; kind < 4; ++kind) {
    for (int32_t q = 0; q < 64; ++q) {
      std::vector<uint8_t> src(size_t(kStride) * (kH + 2 * kBorder));
      fill(src, kind, rng);
      std::vector<uint8_t> dst_c(src.size(), 0xA5), dst_s(src.size(), 0xA5);  // canaries
      PostprocState* c = postproc_state_create(kW, kH);
      // Each kernel gets its own state, because it writes its activity sums there; a shared one
      // would mix the two results.
      PostprocState* s = postproc_state_create(kW, kH);
      // No driver runs here, so the test has to set q and build the tent table itself, for both
      // states, before the first strip.
      c->quant = s->quant = q;
      build_tent_table_c(c, kDeblockLimit[q]);
      build_tent_table_c(s, kDeblockLimit[q]);
      const size_t origin = size_t(kBorder) * kStride + kBorder;
      // Strips start at the second block row, because each works on an edge with a block row above
      // it. With 5 blocks in a row the activity index for d = 3 is 10.
      for (int32_t d = 1; d < kH / 8; ++d) {
        const size_t at = origin + size_t(8 * d) * kStride;
        deblock_strip_c(c, src.data() + at, dst_c.data() + at, kStride, kW / 8, (d - 1) * 5,
                        kEdgeLimit);
        deblock_strip_sse2(s, src.data() + at, dst_s.data() + at, kStride, kW / 8, (d - 1) * 5,
                           kEdgeLimit);
      }
      // The buffers are compared with their borders, so a wide store that runs past the picture
      // breaks the 0xA5 bytes there.
      ASSERT_EQ(dst_s, dst_c) << "seed " << seed << " kind " << kind << " q " << q;
      for (int32_t i = 0; i < c->block_count; ++i)
        ASSERT_EQ(s->activity[i], c->activity[i]) << "kind " << kind << " q " << q << " " << i;
      postproc_state_destroy(c);
      postproc_state_destroy(s);
    }
  }
}

TEST(PostprocSimd, LightFiltersMatchC) {
  const uint32_t seed = 4242;
  std::mt19937 rng(seed);
  PostprocState* st = postproc_state_create(16, 16);
  constexpr int32_t kS = 24;
  for (int kind = 0; kind < 4; ++kind) {
    for (int32_t q = 0; q < 64; ++q) {
      const int32_t* tent = build_tent_table_c(st, kDeblockLimit[q]);
      std::vector<uint8_t> base(kS * 12);
      fill(base, kind, rng);
      if (kind == 1) {  // steps across the edges, so that the tent sees every range
        // The top left 4 x 4 samples stay between 100 and 104 while the rest rises by 0 to 63, at
        // most to 167, so nothing wraps.
        for (size_t i = 0; i < base.size(); ++i)
          if (i % kS >= 4 || i / kS >= 4) base[i] = uint8_t(base[i] + rng() % 64);
      }
      std::vector<uint8_t> a = base, b = base;
      light_filter_vertical_c(st, a.data() + 2 * kS + 2, kS, tent);
      light_filter_vertical_sse2(st, b.data() + 2 * kS + 2, kS, tent);
      ASSERT_EQ(a, b) << "vertical seed " << seed << " kind " << kind << " q " << q;
      // Runs on the output of the vertical filter; the assertion above has already made sure that
      // both buffers enter it equal.
      light_filter_horizontal_c(st, a.data() + 4 * kS + 3, kS, tent);
      light_filter_horizontal_sse2(st, b.data() + 4 * kS + 3, kS, tent);
      ASSERT_EQ(a, b) << "horizontal seed " << seed << " kind " << kind << " q " << q;
    }
  }
  postproc_state_destroy(st);
}

TEST(PostprocSimd, DeringMatchesC) {
  using Kernel =
      void (*)(PostprocState*, const uint8_t*, uint8_t*, int32_t, int32_t, const int32_t*);
  const struct {
    Kernel c, simd;
  } pairs[] = {{dering_strong_c, dering_strong_sse2}, {dering_weak_c, dering_weak_sse2}};
  const uint32_t seed = 99;
  std::mt19937 rng(seed);
  constexpr int32_t kS = 16;
  for (const auto& pair : pairs) {
    for (int kind = 0; kind < 4; ++kind) {
      for (int32_t q = 0; q < 64; ++q) {
        // 16 x 12 samples hold one 8 x 8 block placed at row 1, column 1, which leaves at least
        // one sample around it on each side.
        std::vector<uint8_t> base(kS * 12);
        for (size_t i = 0; i < base.size(); ++i) {
          const auto v = int32_t(rng() % 256);
          base[i] = kind == 0   ? uint8_t(v)
                    : kind == 1 ? uint8_t(100 + v % 9)
                    : kind == 2 ? uint8_t(v % 2 ? 220 : 100)
                                : uint8_t(v % 3 == 0 ? 0 : (v % 3 == 1 ? 255 : 128));
        }
        // In place, as the driver calls it, and into a separate block.
        std::vector<uint8_t> a = base, b = base;
        // A null state is passed, so these kernels have to work from q and the modifier table
        // alone. In place, a kernel that loads rows early can see other values than one that reads
        // them after a write, and the two have to agree in that case too.
        pair.c(nullptr, a.data() + kS + 1, a.data() + kS + 1, kS, q, kDeringModifier);
        pair.simd(nullptr, b.data() + kS + 1, b.data() + kS + 1, kS, q, kDeringModifier);
        ASSERT_EQ(a, b) << "seed " << seed << " kind " << kind << " q " << q;
        std::vector<uint8_t> out_c(base.size(), 0xA5), out_s(base.size(), 0xA5);
        pair.c(nullptr, base.data() + kS + 1, out_c.data() + kS + 1, kS, q, kDeringModifier);
        pair.simd(nullptr, base.data() + kS + 1, out_s.data() + kS + 1, kS, q, kDeringModifier);
        ASSERT_EQ(out_c, out_s) << "kind " << kind << " q " << q;
      }
    }
  }
}

TEST(PostprocSimd, AddNoiseMatchesC) {
  pixel_ops_init();
  std::mt19937 rng(7);
  // 12 is not a multiple of 8: a kernel that works in groups of eight ends four samples past the
  // width. The 24 spare samples of the stride keep that inside the row.
  for (int32_t width : {16, 12, 640, 4096}) {
    for (int32_t q : {0, 63}) {
      noise_build_table(width, q);
      constexpr int32_t kRows = 5;
      const int32_t stride = width + 24;
      std::vector<uint8_t> base(size_t(stride) * kRows);
      // About a quarter of the samples are 0 or 255, so that sums leave the byte range and
      // clamping is compared at both ends.
      for (auto& p : base) p = uint8_t(rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng());
      std::vector<uint8_t> a = base, b = base;
      const ParkMiller start = noise_row_random();
      add_noise_c(a.data(), width, kRows, stride);
      const ParkMiller after_c = noise_row_random();
      // Puts the row generator back, so that both kernels draw the same offset for each row.
      noise_row_random() = start;
      add_noise_sse2(b.data(), width, kRows, stride);
      EXPECT_EQ(noise_row_random().state, after_c.state);
      EXPECT_EQ(a, b) << "width " << width << " q " << q;
    }
  }
}

// The whole driver gives the same bytes with the C entries and with the SIMD entries.
TEST(PostprocSimd, DriverMatchesWithEitherTable) {
  pixel_ops_init();
  const PixelOps saved = pixel_ops();
  PixelOps ops = saved;
  for (int32_t level = 1; level <= 4; ++level) {
    for (int32_t q : {0, 9, 33, 62}) {
      test::TestFrame src(64, 48), out_c(64, 48), out_s(64, 48);
      src.fill_random(uint32_t(level * 100 + q));
      for (int32_t y = 0; y < 48; ++y)  // smooth areas too, so that every branch is taken
        for (int32_t x = 0; x < 32; ++x) src.at(0, x, y) = uint8_t(90 + (x / 8) * 3 + (y % 3));
      PostprocState* st = postproc_state_create(64, 48);
      const ParkMiller table_gen = noise_table_random(), row_gen = noise_row_random();
      // Puts the C entries back on each pass, since the previous pass left SIMD ones in ops. A
      // changed ops takes effect only once it is installed by the next call.
      pixel_ops_init_postproc(ops);
      pixel_ops_replace_for_testing(ops);
      postproc_run_frames(*st, src.f, out_c.f, false, level, q, 0, nullptr, nullptr);
      noise_table_random() = table_gen;
      noise_row_random() = row_gen;
      pixel_ops_init_postproc_simd(ops, pixel_cpu_flags());
      pixel_ops_replace_for_testing(ops);
      postproc_run_frames(*st, src.f, out_s.f, false, level, q, 0, nullptr, nullptr);
      for (int p = 0; p < 3; ++p)
        EXPECT_EQ(out_c.visible(p), out_s.visible(p)) << "level " << level << " q " << q;
      postproc_state_destroy(st);
    }
  }
  // Puts back the process-wide table for the tests that follow.
  pixel_ops_replace_for_testing(saved);
}

}  // namespace
}  // namespace qdx
