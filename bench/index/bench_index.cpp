// Time to index a QDX file of 150,000 tags (100,000 video, 50,000 audio), in one full scan
// and in batches of 500 video tags as the importer extends its index.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "container/scanner.h"
#include "mux/qdx_writer.h"
#include "platform/file.h"

namespace {

// Writes one synthetic clip to /tmp and times how the scanner indexes it. Every iteration builds a
// new Clip, which opens the file and checks its header, then hands the scanner pointers to its own
// file, state, metadata and stub events. No iteration therefore starts from another's index, and
// the header benchmark shows what this set-up costs by itself. main writes the clip before the
// benchmarks run and deletes it after them.
constexpr int kVideoTags = 100000;
// Must match the loop in clip_path, which adds audio at even i only: 100000 / 2 = 50000.
constexpr int kAudioTags = 50000;

// The decoders and the size probe of the first key frame are not what is measured: a stand-in
// answers them, and the MP3 set-up.
struct StubEvents final : qdx::ScanEvents {
  bool open_video(uint8_t) override { return true; }
  int32_t probe_frame_size(const uint8_t*, uint32_t, int32_t* w, int32_t* h) override {
    *w = 640;
    *h = 480;
    return 0;
  }
  bool has_mp3_decoder() const override { return mp3; }
  int32_t setup_mp3(uint32_t) override {
    mp3 = true;
    return 0;
  }
  // False until setup_mp3 is called. Each Clip has its own StubEvents, so the answer does not
  // carry over between iterations.
  bool mp3 = false;
};

const std::string& clip_path() {
  // The lambda runs on the first call only; later calls return the stored path. The process id
  // keeps parallel runs from sharing a file.
  static const std::string path = [] {
    qdx::mux::QdxWriter w;
    const std::vector<uint8_t> frame(600, 0x33);
    const std::vector<uint8_t> mp3(417, 0x55);
    for (int i = 0; i < kVideoTags; ++i) {
      w.video_vp6(static_cast<uint32_t>(i * 40), i % 30 == 0, frame);
      if (i % 2 == 0) w.audio(static_cast<uint32_t>(i * 40), 0x2F, mp3);
    }
    w.finish();
    std::string p = "/tmp/qdx_bench_index_" + std::to_string(::getpid()) + ".qdx";
    w.write_file(p);
    return p;
  }();
  return path;
}

struct Clip {
  qdx::File file;
  qdx::ScanState state;
  qdx::StreamMetadata meta;
  StubEvents events;

  Clip() {
    const std::string& p = clip_path();
    const std::u16string wide(p.begin(), p.end());
    if (file.Create(wide.c_str(), 1, 1, qdx::File::kOpenExisting, 1, false) != 0 ||
        qdx::check_header(&file, state) != 0) {
      std::abort();
    }
  }
  // The context points into this Clip, so the Clip must outlive it.
  qdx::ScanContext context() {
    qdx::ScanContext c;
    c.file = &file;
    c.state = &state;
    c.meta = &meta;
    c.events = &events;
    return c;
  }
};

void BM_IndexWholeFile(benchmark::State& st) {
  for (auto _ : st) {
    Clip clip;
    // A scan that returns success but indexed too few video tags would look fast, so the count is
    // checked too.
    if (qdx::scan(clip.context(), 0, 0) != 0 || clip.state.video_count != kVideoTags) {
      st.SkipWithError("scan failed");
      break;
    }
    benchmark::DoNotOptimize(clip.state.audio_index.data());
  }
  st.counters["tags"] = kVideoTags + kAudioTags;
  st.counters["tags/s"] =
      benchmark::Counter(kVideoTags + kAudioTags, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IndexWholeFile)->Unit(benchmark::kMillisecond);

void BM_IndexIn500TagBatches(benchmark::State& st) {
  for (auto _ : st) {
    Clip clip;
    // One context serves all batches: progress lives in clip.state, and each call continues from
    // there.
    const qdx::ScanContext c = clip.context();
    while (!clip.state.scan_complete) {
      if (qdx::scan(c, 500, 0) != 0) {
        st.SkipWithError("scan failed");
        break;
      }
    }
    benchmark::DoNotOptimize(clip.state.video_index.data());
  }
  st.counters["tags/s"] =
      benchmark::Counter(kVideoTags + kAudioTags, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_IndexIn500TagBatches)->Unit(benchmark::kMillisecond);

void BM_HeaderCheck(benchmark::State& st) {
  for (auto _ : st) {
    Clip clip;
    benchmark::DoNotOptimize(clip.state.last_video_timestamp);
  }
}
BENCHMARK(BM_HeaderCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  clip_path();  // written once, outside the timings
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(clip_path().c_str());
  return 0;
}
