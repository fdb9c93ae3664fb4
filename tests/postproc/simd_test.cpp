// SIMD postprocessing kernels against their C references, byte for byte, with canaries.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vp6/pixel/deblock.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

// Runs the C and the SSE2 version of a kernel on equal input and requires equal output. The strip
// test gives each version its own destination and its own state, because the kernel adds up block
// activity in the state as well as writing pixels. The noise test gives each its own copy of the
// pixels and rewinds the shared row generator between the two calls.
constexpr int32_t kW = 40, kH = 32, kBorder = 16, kStride = kW + 2 * kBorder;

// Picture kinds that reach both branches of the strong filter.
void fill(std::vector<uint8_t>& px, int kind, std::mt19937& rng) {
  for (size_t i = 0; i < px.size(); ++i) {
    const auto x = int32_t(i % kStride), y = int32_t(i / kStride);
    switch (kind) {
      case 0: px[i] = uint8_t(rng()); break;
      case 1: px[i] = uint8_t(100 + rng() % 5); break;  // nearly flat: smoothing
      case 2: px[i] = uint8_t(60 + ((x / 8 + y / 8) % 3) * 40 + rng() % 3); break;  // blocky
      default: px[i] = uint8_t(rng() % 2 ? 0 : 255); break;  // extremes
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
      PostprocState* s = postproc_state_create(kW, kH);
      c->quant = s->quant = q;
      build_tent_table_c(c, kDeblockLimit[q]);
      build_tent_table_c(s, kDeblockLimit[q]);
      const size_t origin = size_t(kBorder) * kStride + kBorder;
      // Strips 1 to 3, since strip 0 has no edge above it. The argument after the block count is
      // the index of the first block in the strip above: with 5 blocks to a strip, d = 3 passes
      // 10.
      for (int32_t d = 1; d < kH / 8; ++d) {
        const size_t at = origin + size_t(8 * d) * kStride;
        deblock_strip_c(c, src.data() + at, dst_c.data() + at, kStride, kW / 8, (d - 1) * 5,
                        kEdgeLimit);
        deblock_strip_sse2(s, src.data() + at, dst_s.data() + at, kStride, kW / 8, (d - 1) * 5,
                           kEdgeLimit);
      }
      ASSERT_EQ(dst_s, dst_c) << "seed " << seed << " kind " << kind << " q " << q;
      for (int32_t i = 0; i < c->block_count; ++i)
        ASSERT_EQ(s->activity[i], c->activity[i]) << "kind " << kind << " q " << q << " " << i;
      postproc_state_destroy(c);
      postproc_state_destroy(s);
    }
  }
}

TEST(PostprocSimd, AddNoiseMatchesC) {
  pixel_ops_init();
  std::mt19937 rng(7);
  for (int32_t width : {16, 12, 640, 4096}) {
    for (int32_t q : {0, 63}) {
      noise_build_table(width, q);
      constexpr int32_t kRows = 5;
      // The 24 bytes after each row are filled and compared too, so a write past the width by one
      // version alone fails.
      const int32_t stride = width + 24;
      std::vector<uint8_t> base(size_t(stride) * kRows);
      // About a quarter of the samples are 0 or 255, where noise has no room on one side.
      for (auto& p : base) p = uint8_t(rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng());
      std::vector<uint8_t> a = base, b = base;
      const ParkMiller start = noise_row_random();
      add_noise_c(a.data(), width, kRows, stride);
      const ParkMiller after_c = noise_row_random();
      // Both runs draw from one generator, so it goes back to where the C run began; otherwise the
      // second run would use other numbers and differ.
      noise_row_random() = start;
      add_noise_sse2(b.data(), width, kRows, stride);
      EXPECT_EQ(noise_row_random().state, after_c.state);
      EXPECT_EQ(a, b) << "width " << width << " q " << q;
    }
  }
}

}  // namespace
}  // namespace qdx
