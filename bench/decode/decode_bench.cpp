// Decoding speed at postprocessing level 0: frames/s and Mpixel/s on three picture sizes.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/vp6/stream_writer.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// One key frame with DC texture, then inter frames whose macroblocks all move by one vector
// with sub-sample fractions, so every macroblock goes through the prediction filters.
std::vector<std::vector<uint8_t>> make_stream(int32_t mb_rows, int32_t mb_cols, int frames) {
  std::vector<std::vector<uint8_t>> out;
  test::FrameSpec key;
  key.rows = mb_rows;
  key.cols = mb_cols;
  key.dc = [](int32_t r, int32_t c, int32_t k) {
    const int32_t v = (r * 7 + c * 3 + k * 5) % 17 - 8;
    return k >= 4 && r == 0 && c == 0 ? v - 128 : v;
  };
  out.push_back(test::build_frame(key));
  for (int i = 1; i < frames; ++i) {
    test::FrameSpec inter;
    inter.key = false;
    inter.frame_rows = mb_rows;
    inter.frame_cols = mb_cols;
    const MotionVector v{int16_t(i % 7 - 3), int16_t((i * 3) % 5 - 2)};
    inter.mb = [v](int32_t r, int32_t c) {
      if (r == 0 && c == 0) return test::MbChoice{kModeInterCoded, v, 1};
      return test::MbChoice{kModeInterCoded, {0, 0}, 2};
    };
    out.push_back(test::build_frame(inter));
  }
  return out;
}

void BM_Decode(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  const auto stream = make_stream((h + 15) / 16, (w + 15) / 16, 30);
  Vp6Instance* inst = vp6_create();
  vp6_set_postproc(inst, 1, 0);
  int64_t frames = 0;
  for (auto _ : state) {
    for (const auto& f : stream) {
      if (vp6_decode(inst, f.data(), uint32_t(f.size())) != 0 ||
          vp6_get_frame(inst, nullptr, w, h, 0, nullptr) != 0) {
        state.SkipWithError("decode failed");
        break;
      }
      ++frames;
    }
  }
  vp6_destroy(inst);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(frames) * w * h / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Decode)->Args({176, 144})->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdx

BENCHMARK_MAIN();
