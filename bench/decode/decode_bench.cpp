// Decoding speed at postprocessing level 0: frames/s and Mpixel/s on three picture sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

struct Lcg {
  uint32_t s;
  int32_t next(int32_t n) {
    s = s * 1664525u + 1013904223u;
    return int32_t((s >> 8) % uint32_t(n));
  }
};

// Coefficients of a block: a DC and a few low-frequency AC values, now and then more.
void fill_block(BlockDesc& b, Lcg& rng, bool key) {
  b.coeffs[0] = int16_t(key ? rng.next(160) - 80 : rng.next(9) - 4);
  const int n = rng.next(8) == 0 ? 12 : rng.next(4);
  for (int i = 0; i < n; ++i) b.coeffs[1 + rng.next(20)] = int16_t(rng.next(21) - 10);
}

// A key frame, then inter frames with a vector per macroblock (quarter-sample fractions, so
// the prediction filters run), some golden and four-vector macroblocks, and residuals. The
// profile-3 streams use filter mode 2 and every other inter frame a filtered reference.
std::vector<std::vector<uint8_t>> make_stream(int32_t mb_rows, int32_t mb_cols, int frames) {
  std::vector<std::vector<uint8_t>> out;
  Vp6Writer w;
  Lcg rng{12345};
  for (int f = 0; f < frames; ++f) {
    FrameDesc d;
    d.header.key = f == 0;
    d.header.quantizer = 24 + f % 8;
    d.header.profile = 3;
    d.header.mb_rows = mb_rows;
    d.header.mb_cols = mb_cols;
    d.header.filter_mode = 2;
    d.header.variance_threshold = 16;
    d.header.max_vector_code = 5;
    d.header.filter_selection = 5;
    d.header.filtered_reference = f % 2 ? 0 : 2;
    d.header.golden_refresh = f % 10 == 0;
    d.macroblocks.resize(size_t(mb_rows) * size_t(mb_cols));
    for (int32_t r = 0; r < mb_rows; ++r)
      for (int32_t c = 0; c < mb_cols; ++c) {
        MacroblockDesc& m = d.macroblocks[size_t(r) * size_t(mb_cols) + size_t(c)];
        if (f > 0) {
          const int pick = rng.next(16);
          m.mode = pick == 0 ? kModeGoldenCoded : pick == 1 ? kModeFourVectors : kModeInterCoded;
          m.mv = MotionVector{int16_t(rng.next(25) - 12), int16_t(rng.next(25) - 12)};
          if (!vp6enc_vector_in_bounds(mb_rows, mb_cols, r, c, -1, m.mv)) m.mv = {0, 0};
          for (int b = 0; b < 4; ++b) {
            m.block_mode[b] = kModeInterCoded;
            m.block_mv[b] = MotionVector{int16_t(rng.next(9) - 4), int16_t(rng.next(9) - 4)};
            if (!vp6enc_vector_in_bounds(mb_rows, mb_cols, r, c, b, m.block_mv[b]))
              m.block_mv[b] = {0, 0};
          }
        }
        for (BlockDesc& b : m.blocks) fill_block(b, rng, f == 0);
      }
    std::vector<uint8_t> bytes;
    if (vp6enc_write_frame(w, d, bytes) != kWriteOk) return {};
    out.push_back(std::move(bytes));
  }
  return out;
}

void BM_Decode(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  const auto stream = make_stream((h + 15) / 16, (w + 15) / 16, 30);
  if (stream.empty()) {
    state.SkipWithError("the writer refused the stream");
    return;
  }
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

BENCHMARK(BM_Decode)
    ->Args({176, 144})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qdx

BENCHMARK_MAIN();
