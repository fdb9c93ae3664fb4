// Cost of each postprocessing level on 640x480 and 1280x720 pictures: the driver alone on a
// decoded-like frame (level 0 is the plain hand-out, one callback and no work), and decode plus
// hand-out of a stream at each fixed level (level 0 is the decoder alone).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vp6/postproc_setup.h"
#include "vp6/frame_buffer.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/postproc_run.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace {

using namespace qdx;

// Measures postprocessing in two ways: on a generated picture passed straight to the
// postprocessor, and behind the decoder on a short generated stream. Frame lays out three bordered
// planes in one buffer, and its plane pointers refer to its own storage, so a plain copy would
// still point into the original. Both benchmarks deliver to the same nearly empty sink, which
// keeps the receiver's cost out of the comparison. Pictures and streams come from seeded
// generators, so all levels at one size work on the same input.
struct Frame {
  PlanarFrame f{};
  std::vector<uint8_t> storage;
  Frame(int32_t w, int32_t h) {
    const int32_t b = kFrameBorder;
    f.width = w;
    f.height = h;
    // Adding 15 and clearing the low four bits rounds the stride up to a multiple of 16, as 650
    // would become 656.
    f.y_stride = (w + 2 * b + 15) & ~15;
    f.uv_width = w / 2;
    f.uv_height = h / 2;
    // Chroma has half the border on each side, so one whole b covers both sides here and in the
    // row count below.
    f.uv_stride = (f.uv_width + b + 15) & ~15;
    f.border = b;
    const size_t ys = size_t(f.y_stride) * size_t(h + 2 * b);
    const size_t cs = size_t(f.uv_stride) * size_t(f.uv_height + b);
    storage.assign(ys + 2 * cs + size_t(f.y_stride), 0);
    f.buffer = storage.data();
    // Skips b rows and b columns, so that negative offsets up to the border stay inside the
    // buffer.
    f.y = f.buffer + b * (f.y_stride + 1);
    f.u = f.buffer + ys + (b / 2) * (f.uv_stride + 1);
    // One whole chroma plane after u, which keeps the same border offset.
    f.v = f.u + cs;
  }
};

// A picture with what coarse quantisation leaves: smooth gradients, a step per block, sharp
// diagonal edges with ringing-like texture next to them.
void fill_decoded_like(uint8_t* p, int32_t w, int32_t h, int32_t stride, uint32_t seed) {
  std::mt19937 rng(seed);
  // One offset from -6 to 6 per 8x8 block. Width and height must be multiples of 8, or the lookup
  // below would run past the grid; 640x360 chroma gives 80 x 45 blocks.
  std::vector<int32_t> block_offset(size_t((w / 8) * (h / 8)));
  for (auto& o : block_offset) o = int32_t(rng() % 13) - 6;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int32_t v =
          60 + (x * 120) / w + (y * 60) / h + block_offset[size_t((y / 8) * (w / 8) + x / 8)];
      // Along a row the pattern repeats every 97 samples: three bright ones, then five with noise
      // from -10 to 10. Each row shifts it two samples to the left.
      const int32_t d = (x + 2 * y) % 97;
      if (d < 3)
        v += 90;
      else if (d < 8)
        v += int32_t(rng() % 21) - 10;
      // Gradient and block offset reach at most 60 + 119 + 59 + 6 = 244, but a bright edge adds
      // 90, giving 334, so the clamp is needed to stop the value wrapping.
      p[y * stride + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

void band_sink(uint32_t, int32_t, int32_t, const PlanePointers* planes, int32_t, int32_t) {
  benchmark::DoNotOptimize(planes->y[0]);
}

void BM_Postproc(benchmark::State& state) {
  const auto level = int32_t(state.range(0));
  const auto w = int32_t(state.range(1)), h = int32_t(state.range(2));
  pixel_ops_init();
  Frame src(w, h), dst(w, h);
  fill_decoded_like(src.f.y, w, h, src.f.y_stride, 1);
  fill_decoded_like(src.f.u, w / 2, h / 2, src.f.uv_stride, 2);
  fill_decoded_like(src.f.v, w / 2, h / 2, src.f.uv_stride, 3);
  PostprocState* pp = postproc_state_create(w, h);
  const PlanePointers planes{src.f.y, src.f.u, src.f.v, nullptr};
  for (auto _ : state) {
    if (level == 0) {
      band_sink(0, 0, h, &planes, src.f.y_stride, src.f.uv_stride);
    } else {
      postproc_run_frames(*pp, src.f, dst.f, false, level, 30, 0, nullptr, band_sink);
    }
    benchmark::ClobberMemory();
  }
  postproc_state_destroy(pp);
  // Megapixels per iteration, 0.3072 for 640x480, which the library scales by iterations and
  // divides by time.
  state.counters["Mpixel/s"] = benchmark::Counter(double(w) * double(h) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel("level " + std::to_string(level) + ", " + std::to_string(w) + "x" +
                 std::to_string(h));
}

// Two separate products give ten runs. One product over both widths and both heights would also
// pair 640 with 720.
BENCHMARK(BM_Postproc)
    ->ArgNames({"level", "w", "h"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {640}, {480}})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1280}, {720}})
    ->Unit(benchmark::kMicrosecond);

// Key frames with a DC step per block and a few AC values, from a seeded generator.
std::vector<std::vector<uint8_t>> make_stream(int32_t w, int32_t h, int32_t frames) {
  // The seed depends on the size only (640x480 gives 4960), so each level decodes the same bytes.
  std::mt19937 rng(uint32_t(w * 7 + h));
  std::vector<std::vector<uint8_t>> out;
  Vp6Writer writer;
  for (int32_t i = 0; i < frames; ++i) {
    FrameDesc f;
    f.header.key = true;
    f.header.quantizer = 30;
    f.header.mb_rows = h / 16;
    f.header.mb_cols = w / 16;
    f.macroblocks.resize(size_t((w / 16) * (h / 16)));
    for (MacroblockDesc& mb : f.macroblocks) {
      for (BlockDesc& b : mb.blocks) {
        b.coeffs[0] = int16_t(int32_t(rng() % 41) - 20);
        for (int k = 1; k < 6; ++k) b.coeffs[k] = int16_t(int32_t(rng() % 7) - 3);
      }
    }
    std::vector<uint8_t> bytes;
    // One refused frame discards the whole stream. The caller must test for empty, since it takes
    // an index modulo the stream's size.
    if (vp6enc_write_frame(writer, f, bytes) != kWriteOk) return {};
    out.push_back(std::move(bytes));
  }
  return out;
}

void BM_DecodeAndHandOut(benchmark::State& state) {
  const auto level = int32_t(state.range(0));
  const auto w = int32_t(state.range(1)), h = int32_t(state.range(2));
  const auto stream = make_stream(w, h, 4);
  if (stream.empty()) {
    state.SkipWithError("the writer refused a frame");
    return;
  }
  Vp6Instance* dec = vp6_create();
  // The setter takes the level plus one: level 0 passes 1, level 4 passes 5.
  vp6_set_postproc(dec, level + 1, 0);
  size_t i = 0;
  for (auto _ : state) {
    // Cycles through the four frames. All are key frames, so going from the last back to the first
    // needs no earlier picture.
    const auto& f = stream[i++ % stream.size()];
    vp6_decode(dec, f.data(), uint32_t(f.size()));
    vp6_get_frame(dec, nullptr, w, h, 0, band_sink);
  }
  vp6_destroy(dec);
  state.counters["frames/s"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel("level " + std::to_string(level) + ", " + std::to_string(w) + "x" +
                 std::to_string(h));
}

BENCHMARK(BM_DecodeAndHandOut)
    ->ArgNames({"level", "w", "h"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {640}, {480}})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1280}, {720}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
