// Conversion speed of both converter families, with and without an alpha plane (Mpixel/s);
// the alpha runs have a quarter of their rows fully transparent. Every plane and output starts
// on a 64-byte boundary, so no benchmark gets a luckier alignment than another. The closing
// ratios are medians over repetitions run in random order (by default 15 of at least 0.1 s
// each; the flags override that); the console shows their aggregates.
#include <benchmark/benchmark.h>
#ifdef QDX_BENCH_LIBYUV
#include <libyuv/convert_argb.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "output/output.h"
#include "output/simd_kernel.h"

namespace {

using namespace qdx;

template <class T>
struct Aligned64 {
  using value_type = T;
  Aligned64() = default;
  template <class U>
  explicit Aligned64(const Aligned64<U>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64}));
  }
  void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{64}); }
  bool operator==(const Aligned64&) const { return true; }
};
using Bytes = std::vector<uint8_t, Aligned64<uint8_t>>;

struct Frame {
  int w, h;
  Bytes y, u, v, a, out;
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
        a[i] = static_cast<uint8_t>((r % 64) < 16 ? 0 : 255 - (x * 128 / w));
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

// The SIMD family's vector kernels one by one, a peer converter on the same planes and a plain
// copy of the output's size, at 1280x720 without alpha.
using Kernel = decltype(&yuv420_to_bgra_simd_c);
void convert_kernel(benchmark::State& state, Kernel kernel) {
  Frame f(1280, 720);
  const OutputSurface surface{kOutputFormatBgra32, f.w, f.h, 0, 4 * f.w, f.out.data()};
  for (auto _ : state) {
    kernel(f.cc, f.w, f.h, f.w, f.w / 2, f.y.data(), f.u.data(), f.v.data(), &surface);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
}
#ifdef QDX_OUTPUT_X86
BENCHMARK_CAPTURE(convert_kernel, sse2, &yuv420_to_bgra_simd_sse2);
BENCHMARK_CAPTURE(convert_kernel, avx2, &yuv420_to_bgra_simd_avx2);
#endif

#ifdef QDX_BENCH_LIBYUV
// Top-down like the kernels above; bottom_up writes the rows of convert/simd's surface in the
// same order (a negative height turns the peer's picture over).
void convert_peer(benchmark::State& state, bool bottom_up) {
  Frame f(1280, 720);
  for (auto _ : state) {
    libyuv::I420ToARGB(f.y.data(), f.w, f.u.data(), f.w / 2, f.v.data(), f.w / 2, f.out.data(),
                       4 * f.w, f.w, bottom_up ? -f.h : f.h);
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(convert_peer, top_down, false);
BENCHMARK_CAPTURE(convert_peer, bottom_up, true);
#endif

void copy_output_size(benchmark::State& state) {
  Frame f(1280, 720);
  const Bytes src(f.out.size(), 7);
  for (auto _ : state) {
    std::memcpy(f.out.data(), src.data(), src.size());
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(copy_output_size);

// Keeps each benchmark's median time per iteration for the closing ratios: the median
// aggregate of its repetitions, or the middle of the runs it was shown (one without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name =
          r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times[name].push_back(r.GetAdjustedRealTime());
    }
  }
  double median(const std::string& name) {
    if (const auto m = medians.find(name); m != medians.end()) return m->second;
    const auto it = times.find(name);
    if (it == times.end()) return 0.0;
    std::vector<double>& t = it->second;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
  std::map<std::string, double> medians;
  std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults ahead of the caller's flags, which override them.
  char repetitions[] = "--benchmark_repetitions=15";
  char min_time[] = "--benchmark_min_time=0.1";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  std::vector<char*> args{argv[0], repetitions, min_time, interleave, aggregates};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  // A reporter of one's own does not follow --benchmark_color: colour only on a terminal
  // unless the caller turned it off.
  bool colour = isatty(STDOUT_FILENO) != 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--benchmark_color=false" || a == "--benchmark_color=no" ||
        a == "--benchmark_color=0")
      colour = false;
  }
  RatioReporter reporter(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.median("copy_output_size");
  std::printf(
      "\n1280x720 without alpha, median time relative to a copy of the output and to the peer "
      "converter writing rows in the same order (target at most 1):\n");
  const struct {
    const char* name;
    const char* peer;
  } lines[] = {{"convert_kernel/sse2", "convert_peer/top_down"},
               {"convert_kernel/avx2", "convert_peer/top_down"},
               {"convert_peer/top_down", "convert_peer/top_down"},
               {"convert/simd/1280/720", "convert_peer/bottom_up"},
               {"convert/table/1280/720", "convert_peer/bottom_up"},
               {"convert_peer/bottom_up", "convert_peer/bottom_up"}};
  for (const auto& line : lines) {
    const double t = reporter.median(line.name), peer = reporter.median(line.peer);
    if (t <= 0) continue;
    std::printf("  %-24s %6.2f x copy", line.name, copy > 0 ? t / copy : 0.0);
    if (peer > 0) std::printf("   %5.2f x peer", t / peer);
    std::printf("\n");
  }
  return 0;
}
