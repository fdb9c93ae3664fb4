// Cost of each pixel operation per call (one 8x8 block, or one 12-line edge), per CPU level.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"

namespace qdx {
namespace {

// Times the pixel operations through PixelOps tables, one built for the scalar level and one for
// the flags of this processor. Each benchmark takes the level as its first argument, fetches its
// table before the timed loop and works on its own Fixture. The fixture's generator has a fixed
// seed, so both levels get the same samples.
constexpr int32_t kStride = 64;

struct Fixture {
  std::vector<uint8_t> plane = std::vector<uint8_t>(kStride * 64);
  uint8_t out[16 * 16];
  int16_t coeffs[64], dequant[64], residual[64];
  Fixture() {
    std::mt19937 rng(1);
    for (uint8_t& v : plane) v = static_cast<uint8_t>(rng());
    for (int i = 0; i < 64; ++i) {
      dequant[i] = static_cast<int16_t>(i == 0 ? 94 : 188);
      residual[i] = static_cast<int16_t>(int(rng() % 61) - 30);
    }
  }
  // The source block starts at row 16, column 16 and the target at row 32, column 32. A 12-row
  // read from the source ends at row 27, so writing an 8x8 target never changes it.
  const uint8_t* src() const { return plane.data() + 16 * kStride + 16; }
  uint8_t* dst() { return plane.data() + 32 * kStride + 32; }
};

// Builds each table on first use and keeps it. If the processor reports just kPixelCpuC, both
// arguments share slot 0.
const PixelOps& table(unsigned level) {
  static PixelOps ops[2];
  static bool filled[2];
  const int k = level == kPixelCpuC ? 0 : 1;
  if (!filled[k]) {
    ops[k] = pixel_ops_build(level == kPixelCpuC ? kPixelCpuC : pixel_cpu_flags());
    filled[k] = true;
  }
  return ops[k];
}

// The level is the benchmark argument: 0 the scalar table, 1 the best this processor has.
unsigned level_of(const benchmark::State& s) { return s.range(0) ? pixel_cpu_flags() : kPixelCpuC; }

void BM_inverse_transform(benchmark::State& s) {
  const PixelOps& ops = table(level_of(s));
  const int cls = static_cast<int>(s.range(1));
  Fixture f;
  for (auto _ : s) {
    // The coefficient count is also the index into the function table: entry 10 gets the first ten
    // zigzag slots filled. The refill is part of the measured time.
    for (int i = 0; i < cls; ++i) f.coeffs[kZigzagSlot[i]] = static_cast<int16_t>(3 - i % 7);
    ops.transform.inverse_transform[cls](f.coeffs, f.dequant, f.residual);
    benchmark::DoNotOptimize(f.residual);
  }
}
BENCHMARK(BM_inverse_transform)->ArgsProduct({{0, 1}, {1, 3, 10, 64}});

void BM_predict_subpel(benchmark::State& s) {
  const PixelOps& ops = table(level_of(s));
  const uint8_t bicubic = static_cast<uint8_t>(s.range(1));
  // Distance between the two source pointers: 1 is the next sample, 64 the next row, 65 the
  // diagonal neighbour.
  const int32_t d = s.range(2) == 0 ? 1 : (s.range(2) == 1 ? kStride : kStride + 1);
  Fixture f;
  for (auto _ : s) {
    ops.predict.predict_subpel(f.src(), f.src() + d, f.out, kStride, 3, 5, bicubic, 9);
    benchmark::DoNotOptimize(f.out);
  }
}
// Second argument: four-tap; third: 0 horizontal, 1 vertical, 2 both.
BENCHMARK(BM_predict_subpel)->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}});

void BM_reconstruct(benchmark::State& s) {
  const PixelOps& ops = table(level_of(s));
  Fixture f;
  for (auto _ : s) {
    switch (s.range(1)) {
      case 0: ops.transform.recon_intra(f.dst(), f.residual, kStride); break;
      case 1: ops.transform.recon_copy_add(f.dst(), f.src(), f.residual, kStride); break;
      default: ops.transform.recon_pred_add(f.out, f.residual, f.dst(), kStride); break;
    }
    benchmark::DoNotOptimize(f.plane.data());
  }
}
// Second argument: 0 intra, 1 copy-add, 2 prediction-add.
BENCHMARK(BM_reconstruct)->ArgsProduct({{0, 1}, {0, 1, 2}});

void BM_loop_filter(benchmark::State& s) {
  const PixelOps& ops = table(level_of(s));
  Fixture f;
  uint8_t work[16 * 12];
  for (auto _ : s) {
    // Reloading gives the filter the same samples in every iteration; the load is timed with it.
    ops.predict.load_block_12(f.src(), work, kStride);
    // Second argument: 1 filters at row 5 (offset 80), 0 at column 5 (offset 5).
    if (s.range(1))
      ops.loop_filter.loop_filter_horizontal(20, work + 16 * 5, 16);
    else
      ops.loop_filter.loop_filter_vertical(20, work + 5, 16);
    benchmark::DoNotOptimize(work);
  }
}
BENCHMARK(BM_loop_filter)->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace
}  // namespace qdx

BENCHMARK_MAIN();
