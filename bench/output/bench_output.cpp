// Conversion speed of both converter families, with and without an alpha plane (Mpixel/s);
// the alpha runs have a quarter of their rows fully transparent.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "output/output.h"
#include "output/simd_kernel.h"

namespace {

using namespace qdx;

struct Frame {
  int w, h;
  std::vector<uint8_t> y, u, v, a, out;
  ColorConverter* cc;

  Frame(int width, int height) : w(width), h(height), cc(color_converter_create(0, 0)) {
    // Smooth studio-range gradients with mild noise, like decoded video: most sums stay in
    // range, as they do in real pictures.
    std::mt19937 rng(7);
    auto noise = [&] { return static_cast<int>(rng() % 9) - 4; };
    y.resize(size_t(w) * size_t(h));
    a.resize(y.size());
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(r) * size_t(w) + size_t(x);
        y[i] = static_cast<uint8_t>(20 + (x * 211 / w + r * 97 / h) % 212 + noise());
        a[i] = (r % 64) < 16 ? 0 : static_cast<uint8_t>(255 - (x * 128 / w));
      }
    u.resize(size_t(w / 2) * size_t(h / 2));
    v.resize(u.size());
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) {
        const size_t i = size_t(r) * size_t(w / 2) + size_t(x);
        u[i] = static_cast<uint8_t>(128 + (x * 160 / w) - 40 + noise());
        v[i] = static_cast<uint8_t>(128 + (r * 160 / h) - 40 + noise());
      }
    out.resize(size_t(w) * size_t(h) * 4);
  }
  ~Frame() { color_converter_destroy(cc); }
};

void convert(benchmark::State& state, ConverterChoice family, bool alpha) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const OutputSource src{
      f.cc, f.w,     f.h, f.y.data(), f.u.data(), f.v.data(), alpha ? f.a.data() : nullptr,
      f.w,  f.w / 2, f.w};
  const OutputSurface surface{
      kOutputFormatBgra32, f.w, f.h, 0, -4 * f.w, f.out.data() + size_t(4 * f.w) * size_t(f.h - 1)};
  for (auto _ : state) {
    convert_picture(src, surface, family);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  const double pixels = double(f.w) * double(f.h);
  state.counters["Mpixel"] =
      benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({176, 144})->Args({640, 480})->Args({1280, 720});
}

BENCHMARK_CAPTURE(convert, table, ConverterChoice::table, false)->Apply(sizes);
BENCHMARK_CAPTURE(convert, simd, ConverterChoice::simd, false)->Apply(sizes);
BENCHMARK_CAPTURE(convert, table_alpha, ConverterChoice::table, true)->Apply(sizes);
BENCHMARK_CAPTURE(convert, simd_alpha, ConverterChoice::simd, true)->Apply(sizes);

// The SIMD family's per-pixel reference, for comparison with its vector kernels.
void convert_simd_reference(benchmark::State& state, bool alpha) {
  Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const OutputSurface surface{kOutputFormatBgra32, f.w, f.h, 0, 4 * f.w, f.out.data()};
  for (auto _ : state) {
    if (alpha)
      yuva420_to_bgra_simd_c(f.cc, f.w, f.h, f.w, f.w / 2, f.w, f.y.data(), f.u.data(), f.v.data(),
                             f.a.data(), &surface);
    else
      yuv420_to_bgra_simd_c(f.cc, f.w, f.h, f.w, f.w / 2, f.y.data(), f.u.data(), f.v.data(),
                            &surface);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["Mpixel"] = benchmark::Counter(
      double(f.w) * double(f.h) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(convert_simd_reference, simd_c, false)->Args({1280, 720});
BENCHMARK_CAPTURE(convert_simd_reference, simd_c_alpha, true)->Args({1280, 720});

}  // namespace

BENCHMARK_MAIN();
