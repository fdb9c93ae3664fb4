// `qdx encode --audio` then `qdx audio`: the audio read back through the plug-in starts with the
// WAV's first sample and has its length.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/y4m.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

int run(const std::string& args) {
  const int raw = std::system((std::string(QDX_TOOL) + " " + args + " 2>/dev/null").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A sweep under a slow swell: no two stretches alike, so the correlation has one clear peak.
double signal(int64_t i, uint32_t rate, uint32_t channel) {
  const double t = static_cast<double>(i) / rate;
  const double f0 = 150.0 + 60.0 * channel, f1 = 3000.0;
  const double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / 2);
  return 0.5 * std::sin(phase) * (0.6 + 0.4 * std::sin(2 * kPi * 1.3 * t));
}

// 16-bit PCM WAV of `frames` sample frames of the signal.
void write_wav16(const fs::path& p, uint32_t rate, uint16_t channels, int64_t frames) {
  std::ofstream f(p, std::ios::binary);
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>(v >> (8 * i)));
  };
  const uint32_t data = static_cast<uint32_t>(frames * channels * 2);
  f << "RIFF";
  put(36 + data, 4);
  f << "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * 2, 4);
  put(channels * 2u, 2);
  put(16, 2);
  f << "data";
  put(data, 4);
  for (int64_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      put(static_cast<uint16_t>(std::lround(signal(i, rate, c) * 32767)), 2);
}

struct FloatWav {
  uint32_t rate = 0, channels = 0;
  std::vector<float> samples;  // interleaved
};

// The tool's own output: 32-bit float WAV.
FloatWav read_float_wav(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  FloatWav w;
  const auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
      w.channels = static_cast<uint8_t>(b[at + 10]);
      w.rate = u32(at + 12);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      w.samples.resize(std::min<size_t>(size, b.size() - at - 8) / 4);
      std::memcpy(w.samples.data(), b.data() + at + 8, w.samples.size() * 4);
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// The lag (in samples) at which channel 0 of `got` best matches the signal, searched within
// +-`reach`.
int64_t best_lag(const FloatWav& got, uint32_t rate, int64_t reach) {
  const int64_t n = static_cast<int64_t>(got.samples.size() / got.channels);
  std::vector<double> want(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) want[static_cast<size_t>(i)] = signal(i, rate, 0);
  double best = -1e300;
  int64_t lag_at = 0;
  for (int64_t lag = -reach; lag <= reach; ++lag) {
    double s = 0;
    for (int64_t i = reach; i < n - reach; i += 4)
      s += want[static_cast<size_t>(i)] *
           double{got.samples[static_cast<size_t>((i + lag) * got.channels)]};
    if (s > best) best = s, lag_at = lag;
  }
  return lag_at;
}

// Signal-to-error ratio in dB of channel `c` over the sample frames [from, to).
double snr_db(const FloatWav& got, uint32_t rate, uint32_t c, int64_t from, int64_t to) {
  double sig = 0, err = 0;
  for (int64_t i = from; i < to; ++i) {
    const double want = signal(i, rate, c);
    const double d = double{got.samples[static_cast<size_t>(i * got.channels + c)]} - want;
    sig += want * want;
    err += d * d;
  }
  return 10 * std::log10(sig / std::max(err, 1e-12));
}

class AudioRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qdx_audio_rt_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // One second of small pictures at 25 frames/s: the reported audio length is one second.
    Y4mWriter y4m(at("in.y4m"), 32, 32, 25, 1);
    std::vector<uint8_t> y(32 * 32, 90), uv(16 * 16, 128);
    for (int i = 0; i < 25; ++i) y4m.write(y.data(), uv.data(), uv.data());
    y4m.close();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(AudioRoundTrip, DeliveredAudioLinesUpWithTheSourceFromFirstToLastSample) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
  };
  for (const Case& c : {Case{44100, 2}, Case{22050, 1}, Case{48000, 2}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    write_wav16(at("in.wav"), c.rate, c.channels, c.rate);
    ASSERT_EQ(run("encode " + at("in.y4m") + " --audio " + at("in.wav") + " -o " + at("c.qdx") +
                  " --quiet"),
              0);
    ASSERT_EQ(run("audio " + at("c.qdx") + " -o " + at("out.wav") + " --quiet"), 0);
    const FloatWav got = read_float_wav(at("out.wav"));
    ASSERT_EQ(got.rate, c.rate);
    ASSERT_EQ(got.channels, c.channels);
    const int64_t n = static_cast<int64_t>(got.samples.size() / got.channels);
    EXPECT_EQ(n, int64_t{c.rate});
    EXPECT_EQ(best_lag(got, c.rate, 1500), 0);
    // The first and the last 25 ms carry the source too, not silence or the encoder's delay.
    const int64_t edge = c.rate / 40;
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_GT(snr_db(got, c.rate, ch, 0, edge), 10.0) << "start of channel " << ch;
      EXPECT_GT(snr_db(got, c.rate, ch, edge, n - edge), 10.0) << "middle of channel " << ch;
      EXPECT_GT(snr_db(got, c.rate, ch, n - edge, n), 10.0) << "end of channel " << ch;
    }
  }
}

}  // namespace
}  // namespace qdx
