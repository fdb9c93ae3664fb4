// The audio path through the plug-in (selector 25 in requests of 4096 frames) against decoding
// the same MP3 bytes with libmpg123 directly; prints both times and their ratio.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"

namespace {

// Encodes one minute of stereo tones to MP3 once and keeps it both as raw bytes and as a container
// file in a temporary directory. The benchmarks share that clip through clip(), which main calls
// before the runs start: two drive the plug-in on the file, one feeds the bytes to libmpg123.
// RatioReporter gathers their times while they run, keyed by function name, and main looks them up
// afterwards to print the ratios. A benchmark that was filtered out or failed leaves no time, and
// the lines that need it are not printed.
constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kSeconds = 60;
constexpr int32_t kChunk = 4096;

struct Clip {
  std::vector<uint8_t> mp3;
  std::string path;
  std::string dir;
  // The error_code overload reports a failed removal instead of throwing, which inside a
  // destructor would end the program.
  ~Clip() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Clip& clip() {
  // A function-local static is initialised once, on the first call, so every caller gets the same
  // clip; its destructor removes the directory at normal program exit.
  static const std::unique_ptr<Clip> c = [] {
    auto made = std::make_unique<Clip>();
    qdx::ToneSpec tone;
    tone.sample_rate = kRate;
    tone.channels = kChannels;
    tone.frames = kRate * kSeconds;
    tone.frequencies = {440.0, 550.0, 660.0};
    const qdx::mux::Mp3Stream stream =
        qdx::mux::encode_mp3(qdx::make_tone(tone), kRate, kChannels, 128);
    made->mp3 = stream.concatenated();
    qdx::mux::QdxWriter w;
    w.script(0, qdx::mux::OnMetaData().duration(double(kSeconds)).payload());
    qdx::mux::write_mp3_tags(w, stream, 1);
    w.finish();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qdx-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl must be writable and holds the real directory
    // name from here on.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    made->dir = tmpl;
    made->path = tmpl + "/clip.qdx";
    w.write_file(made->path);
    return made;
  }();
  return *c;
}

std::string plugin() {
  const char* env = std::getenv("QDX_PLUGIN");
  return env != nullptr ? env : QDX_PLUGIN_PATH;
}

// Open, file information, every frame in requests of kChunk, close.
void BM_PluginAudioPath(benchmark::State& state) {
  const Clip& c = clip();
  qdx::hostemu::HostEmulator host;
  std::string error;
  if (!host.load(plugin(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kChunk));
  // One pointer per channel, so the plug-in writes planar samples; the two initialisers must stay
  // in step with kChannels.
  float* pointers[kChannels] = {buffers[0].data(), buffers[1].data()};
  int64_t frames = 0;
  for (auto _ : state) {
    if (host.open(c.path) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    qdx::FileInfoRecord record{};
    if (host.info(&record) != 0) {
      state.SkipWithError("info failed");
      return;
    }
    const int64_t total = record.audio_frames;
    for (int64_t p = 0; p < total; p += kChunk) {
      // The last request is cut to what remains: a total of 2,646,000 frames would take 645 full
      // requests and one of 4080.
      const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, total - p));
      if (host.audio(p, n, pointers) != 0) {
        state.SkipWithError("audio request failed");
        return;
      }
      benchmark::DoNotOptimize(buffers[0][0]);
    }
    // Closing inside the timed loop makes the next iteration open the file anew, so each iteration
    // pays for the whole path.
    host.close();
    frames += total;
  }
  state.SetItemsProcessed(frames);
}

// Open, file information and close only: the part of the path that scans the file.
void BM_PluginOpenAndInfo(benchmark::State& state) {
  const Clip& c = clip();
  qdx::hostemu::HostEmulator host;
  std::string error;
  if (!host.load(plugin(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    qdx::FileInfoRecord record{};
    if (host.open(c.path) != 0 || host.info(&record) != 0) {
      state.SkipWithError("open or info failed");
      return;
    }
    host.close();
  }
}

// The same MP3 bytes fed to libmpg123 from memory, float output, read in kChunk frames.
void BM_Libmpg123Direct(benchmark::State& state) {
  const Clip& c = clip();
  mpg123_init();
  std::vector<float> out(size_t(kChunk) * kChannels);
  int64_t frames = 0;
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0.0);
    // Output formats are cleared first so that the next call leaves float stereo at kRate as the
    // sole choice.
    mpg123_format_none(mh);
    mpg123_format(mh, kRate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(mh);
    mpg123_feed(mh, c.mp3.data(), c.mp3.size());
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(mh, out.data(), out.size() * sizeof(float), &done);
      // done counts bytes and a stereo float frame takes 8, so a full read of 32768 bytes adds
      // 4096 frames.
      frames += int64_t(done / (sizeof(float) * kChannels));
      benchmark::DoNotOptimize(out[0]);
      // A new-format result only announces the stream's format and decoding must go on; with all
      // bytes fed up front, running out of input is what ends the loop.
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
  }
  state.SetItemsProcessed(frames);
}

// Repeated, and compared by their fastest repetition: the machine is shared, and the slowest
// runs measure the neighbours.
BENCHMARK(BM_PluginAudioPath)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);
BENCHMARK(BM_PluginOpenAndInfo)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_Libmpg123Direct)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);

// Keeps the fastest repetition's time per iteration of each benchmark for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Repetitions also produce aggregate runs such as the standard deviation, whose small value
      // would otherwise win as the fastest time.
      if (r.iterations > 0 && !r.error_occurred && r.run_type == Run::RT_Iteration) {
        const std::string name = r.benchmark_name();
        // Run names carry settings after a slash, so the part before the first one is the function
        // name main searches for.
        const std::string key = name.substr(0, name.find('/'));
        // This is time per iteration in the benchmark's own unit; all are registered in
        // milliseconds, which lets main divide and subtract them.
        const double t = r.GetAdjustedRealTime();
        const auto it = times.find(key);
        if (it == times.end() || t < it->second) times[key] = t;
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  clip();  // encode outside the timings
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto a = reporter.times.find("BM_PluginAudioPath");
  const auto b = reporter.times.find("BM_Libmpg123Direct");
  const auto i = reporter.times.find("BM_PluginOpenAndInfo");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0.0) {
    std::printf(
        "\n%u s of %u-channel %u Hz MP3: plug-in audio path %.2f ms, libmpg123 directly "
        "%.2f ms (fastest repetitions), ratio %.3f (target at most 1.15)\n",
        kSeconds, kChannels, kRate, a->second, b->second, a->second / b->second);
    if (i != reporter.times.end()) {
      // With 44 ms for the path, 4 ms for open and information and 40 ms for libmpg123, the ratio
      // falls from 1.10 to 1.00 here.
      std::printf("without open and file information (%.2f ms): %.2f ms, ratio %.3f\n", i->second,
                  a->second - i->second, (a->second - i->second) / b->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
