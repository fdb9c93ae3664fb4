// Encoder figures: quality (PSNR) and bits per pixel by quantiser on synthetic sequences,
// encoding speed at 640x480, and, when a VP8 command-line encoder is installed, the bitrate
// ratio to it at equal PSNR.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vp6/planar_frame.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"

namespace {

using qdx::SynthScene;

// Measures the encoder on generated scenes and sets its rate and quality against vpxenc.
// BM_Quality encodes each scene at each quantiser and appends the resulting point to that scene's
// curve in our_curve. Once the benchmarks have finished, compare_with_vp8 encodes the same
// pictures with vpxenc, interpolates its rate at each of our PSNR values and prints an average
// ratio per scene. It therefore has to run after the benchmarks, and does nothing if no quality
// point was recorded. The rate-control and speed benchmarks report counters only and leave the
// curves alone.
constexpr int32_t kWidth = 320, kHeight = 240, kFrames = 30;
constexpr double kRate = 30.0;
constexpr std::array<int32_t, 5> kQuantizers = {16, 26, 36, 46, 56};

struct Scene {
  const char* name;
  SynthScene scene;
};
// A scene's position here is both the first benchmark argument and the index of its curve, so the
// two uses must keep the same order.
constexpr std::array<Scene, 3> kScenes = {Scene{"shapes", SynthScene::kShapes},
                                          Scene{"scroll", SynthScene::kScroll},
                                          Scene{"gradient", SynthScene::kGradient}};

struct Point {
  double kbps;
  double psnr;
};

// Sum of squared differences over w by h samples. Each plane has its own stride, since the
// reconstruction's rows may be longer than the picture's.
double plane_sse(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w, int32_t h) {
  double s = 0;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const double d =
          a[static_cast<ptrdiff_t>(r) * as + c] - b[static_cast<ptrdiff_t>(r) * bs + c];
      s += d * d;
    }
  return s;
}

// PSNR over all three planes of the whole clip, and the bitrate.
Point encode_clip(SynthScene scene, int32_t w, int32_t h, int32_t frames, int32_t q,
                  int32_t kbps = 0) {
  qdx::EncoderSettings s;
  s.width = w;
  s.height = h;
  s.quantizer = q;
  s.bitrate_kbps = kbps;
  s.frame_rate = kRate;
  qdx::Vp6Encoder enc;
  // A zero point stands for failure, here and when a frame fails to encode.
  if (enc.init(s) != qdx::kEncOk) return {0, 0};
  qdx::SynthPicture pic;
  std::vector<uint8_t> packet;
  double sse = 0, bytes = 0;
  for (int32_t i = 0; i < frames; ++i) {
    qdx::synth_picture(scene, w, h, i, pic);
    qdx::EncPicture e{pic.y.data(), pic.u.data(), pic.v.data(), w, w / 2};
    if (enc.encode(e, packet) != qdx::kEncOk) return {0, 0};
    bytes += static_cast<double>(packet.size());
    // The encoder's own reconstruction of the frame just coded is compared with the source, so no
    // separate decoder run is needed; it has to be read before the next encode call.
    const qdx::PlanarFrame& f = *enc.reconstruction();
    sse += plane_sse(f.y, f.y_stride, pic.y.data(), w, w, h) +
           plane_sse(f.u, f.uv_stride, pic.u.data(), w / 2, w / 2, h / 2) +
           plane_sse(f.v, f.uv_stride, pic.v.data(), w / 2, w / 2, h / 2);
  }
  // Two chroma planes of a quarter size each add half the luma count: 320x240 over 30 frames gives
  // 3,456,000 samples.
  const double samples = 1.5 * w * h * frames;
  const double mse = sse / samples;
  // 65025 is 255 squared, so a mean squared error of 6.5025 gives 40 dB; a perfect match reports
  // 99 instead of dividing by zero. For the rate, 90,000 bytes over 30 frames at 30 per second
  // come to 720 kbit/s.
  return {bytes * 8 * kRate / frames / 1000.0, mse > 0 ? 10 * std::log10(65025.0 / mse) : 99.0};
}

// The curves live in a function static so that they outlast the benchmark runs; the reference lets
// BM_Quality append and the comparison read the same vector.
std::vector<Point>& our_curve(size_t scene) {
  static std::vector<Point> curves[kScenes.size()];
  return curves[scene];
}

void BM_Quality(benchmark::State& state) {
  const size_t si = static_cast<size_t>(state.range(0));
  const int32_t q = static_cast<int32_t>(state.range(1));
  Point p{};
  for (auto _ : state) p = encode_clip(kScenes[si].scene, kWidth, kHeight, kFrames, q);
  state.counters["psnr_db"] = p.psnr;
  // Bits per luma pixel: 720 kbit/s is 24,000 bits a frame, or 0.3125 over 76,800 pixels.
  state.counters["bpp"] = p.kbps * 1000.0 / kRate / (kWidth * kHeight);
  state.counters["kbps"] = p.kbps;
  state.SetLabel(kScenes[si].name);
  our_curve(si).push_back(p);
}

void quality_args(benchmark::internal::Benchmark* b) {
  for (size_t s = 0; s < kScenes.size(); ++s)
    for (int32_t q : kQuantizers) b->Args({static_cast<int64_t>(s), q});
}
// The fixed iteration count also keeps the library from calling the function several times to find
// one, which would append duplicate points to the curve.
BENCHMARK(BM_Quality)->Apply(quality_args)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rate control: the rate reached for a requested one.
void BM_RateControl(benchmark::State& state) {
  const int32_t kbps = static_cast<int32_t>(state.range(0));
  Point p{};
  // A nonzero rate is passed along with the quantiser here, and 90 frames give the control three
  // seconds to settle.
  for (auto _ : state) p = encode_clip(SynthScene::kScroll, kWidth, kHeight, 90, 40, kbps);
  state.counters["asked_kbps"] = kbps;
  state.counters["got_kbps"] = p.kbps;
  state.counters["psnr_db"] = p.psnr;
}
BENCHMARK(BM_RateControl)->Arg(300)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Speed at 640x480: frames per second of the whole loop (search, coding, reference decode).
void BM_EncodeSpeed(benchmark::State& state) {
  const int32_t w = 640, h = 480;
  // The pictures are generated before the timed loop, which then cycles through them, so synthesis
  // does not count as encoding time.
  std::vector<qdx::SynthPicture> pics(16);
  for (int32_t i = 0; i < 16; ++i)
    qdx::synth_picture(SynthScene::kShapes, w, h, i, pics[static_cast<size_t>(i)]);
  qdx::EncoderSettings s;
  s.width = w;
  s.height = h;
  s.quantizer = static_cast<int32_t>(state.range(0));
  s.keyint = 1000;
  qdx::Vp6Encoder enc;
  enc.init(s);
  std::vector<uint8_t> packet;
  size_t i = 0;
  for (auto _ : state) {
    const qdx::SynthPicture& p = pics[i++ % pics.size()];
    qdx::EncPicture e{p.y.data(), p.u.data(), p.v.data(), w, w / 2};
    enc.encode(e, packet);
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeSpeed)->Arg(30)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- Side by side with a VP8 command-line encoder, when one is installed. ---

bool write_y4m(const char* path, SynthScene scene) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // The frame rate written here has to agree with kRate, which the bitrate formulas use.
  std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", kWidth, kHeight);
  qdx::SynthPicture pic;
  for (int32_t i = 0; i < kFrames; ++i) {
    qdx::synth_picture(scene, kWidth, kHeight, i, pic);
    std::fputs("FRAME\n", f);
    std::fwrite(pic.y.data(), 1, pic.y.size(), f);
    std::fwrite(pic.u.data(), 1, pic.u.size(), f);
    std::fwrite(pic.v.data(), 1, pic.v.size(), f);
  }
  // Buffered data may not reach the disk until the close, so its result decides whether the file
  // is complete.
  return std::fclose(f) == 0;
}

// Runs the VP8 encoder at a fixed quantiser; answers its bitrate and overall PSNR.
bool vp8_point(const std::string& y4m, int32_t q, Point& out) {
  const std::string ivf = y4m + ".ivf", log = y4m + ".log";
  // A constant-quality run kept near q (the encoder wants the bounds 8 apart).
  const int32_t hi = q + 8 > 63 ? 63 : q + 8, lo = hi - 8;
  // A q of 20 gives bounds 20 and 28; 55 gives 55 and 63, and anything higher is held to that same
  // pair. Both output streams go to the log, which is searched below for the PSNR line.
  const std::string cmd =
      "vpxenc --codec=vp8 --passes=1 --end-usage=q --cq-level=" + std::to_string(lo) +
      " --min-q=" + std::to_string(lo) + " --max-q=" + std::to_string(hi) +
      " --kf-max-dist=120 --good --cpu-used=0 --psnr -o " + ivf + " " + y4m + " < /dev/null > " +
      log + " 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  // The summary line: "Stream 0 PSNR (Overall/Avg/Y/U/V) <overall> ...".
  const size_t at = text.rfind("PSNR (Overall/Avg/Y/U/V)");
  if (at == std::string::npos) return false;
  // 24 is the length of the marker just found, so parsing starts right after it and strtod skips
  // the blanks before the first figure.
  const char* figure = text.c_str() + at + 24;
  char* figure_end = nullptr;
  out.psnr = std::strtod(figure, &figure_end);
  // An unmoved end pointer means no number was there, which a returned 0 alone would not tell.
  if (figure_end == figure) return false;
  FILE* v = std::fopen(ivf.c_str(), "rb");
  if (!v) return false;
  // The file's size stands in for the sum of its packets once the container's bytes are taken off,
  // 392 for 30 frames, so that both encoders are charged for coded data alone.
  std::fseek(v, 0, SEEK_END);
  const long size = std::ftell(v);
  std::fclose(v);
  // The container spends a 32-byte file header and 12 bytes per frame.
  out.kbps = static_cast<double>(size - 32 - 12 * kFrames) * 8 * kRate / kFrames / 1000.0;
  return true;
}

// log(rate) at a PSNR, by linear interpolation along a curve sorted by PSNR.
bool rate_at(std::vector<Point> c, double psnr, double& log_rate) {
  // The curve is taken by value, so sorting leaves the caller's order untouched.
  std::sort(c.begin(), c.end(), [](const Point& a, const Point& b) { return a.psnr < b.psnr; });
  // Neighbours with equal PSNR are passed over, which keeps the division below from hitting zero.
  // A PSNR outside the curve answers false; nothing is extrapolated.
  for (size_t i = 1; i < c.size(); ++i)
    if (c[i - 1].psnr <= psnr && psnr <= c[i].psnr && c[i].psnr > c[i - 1].psnr) {
      const double t = (psnr - c[i - 1].psnr) / (c[i].psnr - c[i - 1].psnr);
      // Halfway between 200 kbit/s at 34 dB and 800 at 38 dB, a PSNR of 36 gives the log of 400,
      // not of 500.
      log_rate = std::log(c[i - 1].kbps) + t * (std::log(c[i].kbps) - std::log(c[i - 1].kbps));
      return true;
    }
  return false;
}

void compare_with_vp8() {
  bool measured = false;
  for (size_t s = 0; s < kScenes.size(); ++s) measured = measured || !our_curve(s).empty();
  if (!measured) return;  // the quality benchmarks were filtered out
  if (std::system("command -v vpxenc > /dev/null 2>&1") != 0) {
    std::printf("\nvpxenc not found: the comparison with VP8 is skipped (install vpx-tools).\n");
    return;
  }
  std::printf("\nBitrate against VP8 at equal PSNR (goal: at most 1.4x)\n");
  for (size_t s = 0; s < kScenes.size(); ++s) {
    const std::string y4m = std::string("/tmp/bench_encode_") + kScenes[s].name + ".y4m";
    if (!write_y4m(y4m.c_str(), kScenes[s].scene)) continue;
    std::vector<Point> vp8;
    // These quantisers are vpxenc's own scale, spread widely so that its curve can cover the PSNR
    // values of ours.
    for (int32_t q : {0, 4, 8, 12, 16, 20, 26, 32, 40, 48, 55}) {
      Point p;
      if (vp8_point(y4m, q, p)) vp8.push_back(p);
    }
    const std::vector<Point>& ours = our_curve(s);
    double sum = 0;
    int n = 0;
    for (const Point& p : ours) {
      double ref;
      if (rate_at(vp8, p.psnr, ref)) {
        // Log ratios are summed, so the printed figure is a geometric mean: one point at 2x and
        // one at 0.5x average to 1.00x. Points outside the VP8 curve are left out of both sum and
        // count.
        sum += std::log(p.kbps) - ref;
        ++n;
      }
    }
    if (n == 0)
      std::printf("  %-9s no overlapping PSNR range\n", kScenes[s].name);
    else
      std::printf("  %-9s %.2fx over %d points\n", kScenes[s].name, std::exp(sum / n), n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  compare_with_vp8();
  return 0;
}
