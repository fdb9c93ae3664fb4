// Picture export speed at 1280x720: PNG at the tool's default level and at zlib's usual level,
// against copying the raw B, G, R, A picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cli/png_out.h"

namespace {

// A photograph-like picture: smooth shading and a little grain in each channel.
qdx::cli::RgbaImage picture() {
  qdx::cli::RgbaImage img(1280, 720);
  uint32_t s = 1;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) {
      s = s * 1103515245u + 12345u;
      const int grain = static_cast<int>((s >> 16) % 9) - 4;
      uint8_t* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) {
        const double v = 128 + 100 * std::sin(x * 0.01 * (c + 1)) * std::cos(y * 0.013) + grain;
        p[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      p[3] = 255;
    }
  }
  return img;
}

void BM_Png(benchmark::State& state) {
  static const qdx::cli::RgbaImage img = picture();
  qdx::cli::png_set_compression_level(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    qdx::cli::png_encode(img, false, out, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(out.size());
  qdx::cli::png_set_compression_level(qdx::cli::kPngDefaultLevel);
}
BENCHMARK(BM_Png)->Arg(qdx::cli::kPngDefaultLevel)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_RawCopy(benchmark::State& state) {
  static const qdx::cli::RgbaImage img = picture();
  std::vector<uint8_t> out(img.pixels.size());
  for (auto _ : state) {
    std::memcpy(out.data(), img.pixels.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
