// Video frame delivery through the plug-in (selector 47) on a 640x480 clip made by the project's
// encoder: frames in order (one decode per request), with alpha, random access, and the same
// packets decoded directly for the cost of the host path. Figures are frames per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "output/surface.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"

namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;
constexpr int32_t kFrames = 100;
constexpr int32_t kKeyint = 50;
constexpr int64_t kTicksPerFrame = qdx::hostemu::kTicksPerSecond / 25;

struct Packet {
  std::vector<uint8_t> colour, alpha;
  bool key = false;
};

struct Clip {
  std::vector<Packet> packets;
  std::string path;
  std::string alpha_path;
  std::filesystem::path dir;
  ~Clip() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void write_clip(const Clip& c, bool with_alpha, const std::string& path) {
  qdx::mux::QdxWriter w;
  w.script(0, qdx::mux::OnMetaData().framerate(25).width(kW).height(kH).payload());
  for (size_t i = 0; i < c.packets.size(); ++i) {
    const Packet& p = c.packets[i];
    const auto ts = static_cast<uint32_t>(i * 40);
    if (with_alpha) {
      w.video_vp6_alpha(ts, p.key, p.colour, p.alpha);
    } else {
      w.video_vp6(ts, p.key, p.colour);
    }
  }
  w.finish();
  w.write_file(path);
}

const Clip& clip() {
  static const std::unique_ptr<Clip> c = [] {
    auto made = std::make_unique<Clip>();
    made->dir =
        std::filesystem::temp_directory_path() / ("qdx_bench_delivery_" + std::to_string(getpid()));
    std::filesystem::create_directories(made->dir);
    qdx::EncoderSettings cs;
    cs.width = kW;
    cs.height = kH;
    cs.keyint = kKeyint;
    cs.quantizer = 44;
    qdx::EncoderSettings as = cs;
    as.luma_only = true;
    qdx::Vp6Encoder colour, alpha;
    if (colour.init(cs) != qdx::kEncOk || alpha.init(as) != qdx::kEncOk) std::abort();
    qdx::SynthPicture pic;
    for (int32_t i = 0; i < kFrames; ++i) {
      qdx::synth_picture(qdx::SynthScene::kShapes, kW, kH, i, pic);
      Packet p;
      qdx::EncFrameInfo info;
      if (colour.encode({pic.y.data(), pic.u.data(), pic.v.data(), kW, kW / 2}, p.colour, &info) !=
          qdx::kEncOk) {
        std::abort();
      }
      p.key = info.key;
      if (alpha.encode({pic.alpha.data(), nullptr, nullptr, kW, 0}, p.alpha, nullptr, p.key) !=
          qdx::kEncOk) {
        std::abort();
      }
      made->packets.push_back(std::move(p));
    }
    made->path = (made->dir / "clip.qdx").string();
    made->alpha_path = (made->dir / "clip_alpha.qdx").string();
    write_clip(*made, false, made->path);
    write_clip(*made, true, made->alpha_path);
    return made;
  }();
  return *c;
}

std::string plugin() {
  const char* env = std::getenv("QDX_PLUGIN");
  return env != nullptr && *env != '\0' ? env : QDX_PLUGIN_PATH;
}

// A host session on one file: loaded, opened, file information read.
struct Session {
  qdx::hostemu::HostEmulator host;
  bool ok = false;
  explicit Session(const std::string& path) {
    std::string error;
    if (!host.load(plugin(), &error)) {
      std::fprintf(stderr, "bench_delivery: %s\n", error.c_str());
      return;
    }
    qdx::FileInfoRecord record{};
    ok = host.open(path) == 0 && host.info(&record) == 0 && record.width == kW;
  }
};

void deliver_in_order(benchmark::State& state, const std::string& path) {
  Session s(path);
  if (!s.ok) {
    state.SkipWithError("the plug-in did not open the clip");
    return;
  }
  int64_t k = 0;
  const qdx::VtPixFrame* frame = nullptr;
  for (auto _ : state) {
    if (s.host.frame(k * kTicksPerFrame, &frame) != 0 || frame == nullptr) {
      state.SkipWithError("a frame request failed");
      break;
    }
    benchmark::DoNotOptimize(frame->pixels.data());
    k = (k + 1) % kFrames;  // the wrap decodes from the first key frame again
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DeliverInOrder(benchmark::State& state) { deliver_in_order(state, clip().path); }
void BM_DeliverInOrderWithAlpha(benchmark::State& state) {
  deliver_in_order(state, clip().alpha_path);
}

// Frames in a shuffled order: each request decodes from its key frame, or on from the last frame
// when that lies on the way; with key frames 50 apart that is about 25 decodes per request.
void BM_DeliverRandomAccess(benchmark::State& state) {
  Session s(clip().path);
  if (!s.ok) {
    state.SkipWithError("the plug-in did not open the clip");
    return;
  }
  std::vector<int64_t> order(kFrames);
  for (int64_t i = 0; i < kFrames; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  size_t i = 0;
  const qdx::VtPixFrame* frame = nullptr;
  for (auto _ : state) {
    if (s.host.frame(order[i] * kTicksPerFrame, &frame) != 0 || frame == nullptr) {
      state.SkipWithError("a frame request failed");
      break;
    }
    i = (i + 1) % order.size();
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

struct DecoderDeleter {
  void operator()(qdx::Vp6Instance* p) const { qdx::vp6_destroy(p); }
};

// The same packets straight into the decoder and the picture output, top-down into a plain
// buffer: what the host path adds is file reads, the host frame and its padded layout.
void BM_DecodeDirectly(benchmark::State& state) {
  const Clip& c = clip();
  std::unique_ptr<qdx::Vp6Instance, DecoderDeleter> dec(qdx::vp6_create());
  std::vector<uint8_t> picture(size_t(kW) * kH * 4);
  qdx::OutputSurface surface{qdx::kOutputFormatBgra32, kW, kH, 0, 4 * kW, picture.data()};
  size_t k = 0;
  for (auto _ : state) {
    const Packet& p = c.packets[k];
    if (qdx::vp6_decode(dec.get(), p.colour.data(), uint32_t(p.colour.size())) != 0 ||
        qdx::vp6_get_frame(dec.get(), &surface, kW, kH, 0, nullptr) != 0) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(picture.data());
    k = (k + 1) % c.packets.size();
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DeliverInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverInOrderWithAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverRandomAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
