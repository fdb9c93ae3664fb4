// WAV input in every common layout: sample formats, extensible headers, mix-down and resampling
// measured against the ideal signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "media/wav_in.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

struct Layout {
  uint16_t tag;  // 1 PCM, 3 float
  uint16_t bits;
  uint16_t channels;
  uint32_t rate;
  bool extensible = false;
};

// Writes `frames` frames whose channel c carries signal(c, i) in -1..1, in the given layout.
template <class Signal>
void write_wav(const fs::path& p, const Layout& l, size_t frames, Signal signal) {
  std::string data;
  const auto put = [&data](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<char>(v >> (8 * i)));
  };
  for (size_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < l.channels; ++c) {
      const double v = signal(c, i);
      if (l.tag == 3 && l.bits == 32) {
        const auto f = static_cast<float>(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put(u, 4);
      } else if (l.tag == 3) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        put(u, 8);
      } else if (l.bits == 8) {
        put(static_cast<uint64_t>(std::lround(128 + v * 127)), 1);
      } else {
        const double scale = std::ldexp(1.0, l.bits - 1) - 1;
        put(static_cast<uint64_t>(std::llround(v * scale)), l.bits / 8);
      }
    }
  std::string fmt;
  const auto fput = [&fmt](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) fmt.push_back(static_cast<char>(v >> (8 * i)));
  };
  const uint16_t block = static_cast<uint16_t>(l.channels * l.bits / 8);
  fput(l.extensible ? 0xFFFE : l.tag, 2);
  fput(l.channels, 2);
  fput(l.rate, 4);
  fput(uint64_t{l.rate} * block, 4);
  fput(block, 2);
  fput(l.bits, 2);
  if (l.extensible) {
    fput(22, 2);
    fput(l.bits, 2);
    fput(0, 4);      // channel mask
    fput(l.tag, 2);  // sub-format GUID: the tag, then the fixed tail
    fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::ofstream f(p, std::ios::binary);
  f << "RIFF";
  const auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i)));
  };
  u32(static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
  f << "WAVEfmt ";
  u32(static_cast<uint32_t>(fmt.size()));
  f << fmt << "data";
  u32(static_cast<uint32_t>(data.size()));
  f << data;
}

double tone(double hz, uint32_t rate, size_t i) {
  return 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
}

// Named per process, so that suites run side by side (CPU masks, build types) do not write
// each other's files.
fs::path temp(const char* name) {
  static const std::string tag = std::to_string(std::random_device{}());
  return fs::temp_directory_path() / ("qdx_wav_" + tag + "_" + name);
}

TEST(WavIn, EveryFormatGivesTheSame16BitSignal) {
  const Layout layouts[] = {{1, 8, 1, 44100},        {1, 16, 1, 44100},      {1, 24, 1, 44100},
                            {1, 32, 1, 44100},       {3, 32, 1, 44100},      {3, 64, 1, 44100},
                            {1, 24, 1, 44100, true}, {3, 32, 1, 44100, true}};
  for (const Layout& l : layouts) {
    const fs::path p = temp("formats.wav");
    write_wav(p, l, 4410, [](uint16_t, size_t i) { return tone(441, 44100, i); });
    const WavAudio a = read_wav(p.string());
    SCOPED_TRACE(::testing::Message()
                 << "tag " << l.tag << " bits " << l.bits << " ext " << l.extensible);
    ASSERT_EQ(a.channels, 1u);
    ASSERT_EQ(a.sample_rate, 44100u);
    ASSERT_EQ(a.samples.size(), 4410u);
    EXPECT_EQ(a.conversion.empty(), l.tag == 1 && l.bits == 16);
    const double tolerance = l.bits == 8 ? 260 : 2;  // one 8-bit step is 256 at 16 bits
    for (size_t i = 0; i < a.samples.size(); ++i)
      ASSERT_NEAR(a.samples[i], 32768 * tone(441, 44100, i), tolerance) << i;
    fs::remove(p);
  }
}

TEST(WavIn, MoreThanTwoChannelsMixDownToStereo) {
  // Six channels (front left and right, centre, low frequency, surround left and right): only
  // the centre and the low-frequency channel carry a signal; the centre reaches both sides at
  // -3 dB of the weights' sum, the low frequencies nowhere.
  const fs::path p = temp("six.wav");
  write_wav(p, {1, 16, 6, 48000}, 480, [](uint16_t c, size_t i) {
    return c == 2 ? tone(1000, 48000, i) : c == 3 ? 0.9 : 0.0;
  });
  const WavAudio a = read_wav(p.string());
  ASSERT_EQ(a.channels, 2u);
  ASSERT_EQ(a.sample_rate, 48000u);
  EXPECT_NE(a.conversion.find("mixed down to stereo"), std::string::npos) << a.conversion;
  const double gain = 0.7071 / (1 + 0.7071 + 0.7071);
  for (size_t i = 0; i < 480; ++i) {
    const double want = 32767 * tone(1000, 48000, i) * gain;
    ASSERT_NEAR(a.samples[2 * i], want, 2) << i;
    ASSERT_NEAR(a.samples[2 * i + 1], want, 2) << i;
  }
  fs::remove(p);
}

TEST(WavIn, RatesMp3CannotCarryAreResampledCleanly) {
  struct Case {
    uint32_t from, to;
  };
  for (const Case c :
       {Case{96000, 48000}, Case{88200, 44100}, Case{44000, 44100}, Case{6000, 8000}}) {
    const fs::path p = temp("rate.wav");
    const double hz = 0.2 * c.from / 2;  // well inside both bands
    const size_t frames = c.from / 2;
    write_wav(p, {3, 32, 1, c.from}, frames,
              [&](uint16_t, size_t i) { return tone(hz, c.from, i); });
    const WavAudio a = read_wav(p.string());
    SCOPED_TRACE(c.from);
    ASSERT_EQ(a.sample_rate, c.to);
    EXPECT_NE(a.conversion.find("resampled to " + std::to_string(c.to)), std::string::npos);
    ASSERT_NEAR(static_cast<double>(a.samples.size()), static_cast<double>(frames) * c.to / c.from,
                1);
    // Away from the ends, the signal is the same tone sampled at the new rate.
    double err = 0, sig = 0;
    for (size_t i = a.samples.size() / 4; i < a.samples.size() * 3 / 4; ++i) {
      const double want = 32768 * tone(hz, c.to, i);
      err += (a.samples[i] - want) * (a.samples[i] - want);
      sig += want * want;
    }
    EXPECT_GT(10 * std::log10(sig / err), 50.0);  // dB
    fs::remove(p);
  }
}

TEST(WavIn, RefusesWhatIsNoCommonFormat) {
  const fs::path p = temp("adpcm.wav");
  write_wav(p, {2, 16, 1, 44100}, 100, [](uint16_t, size_t) { return 0.0; });
  EXPECT_THROW(read_wav(p.string()), std::runtime_error);
  write_wav(p, {1, 12, 1, 44100}, 100, [](uint16_t, size_t) { return 0.0; });
  EXPECT_THROW(read_wav(p.string()), std::runtime_error);
  fs::remove(p);
}

}  // namespace
}  // namespace qdx
