// RIFF WAVE reader: chunk walk, format check, and the conversion of any common PCM or float
// layout to 16-bit mono or stereo at an MP3 sample rate.
#include "media/wav_in.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "common/utf8_file.h"

namespace qdx {
namespace {

uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

bool mp3_rate(uint32_t rate) {
  return std::find(std::begin(kMp3Rates), std::end(kMp3Rates), rate) != std::end(kMp3Rates);
}

// The MP3 rate a source rate is converted to: the nearest one, and for rates above 48 kHz the
// one of its own family (88.2 kHz to 44.1 kHz, 96 kHz to 48 kHz).
uint32_t target_rate(uint32_t rate) {
  if (rate > 48000) return rate % 11025 == 0 ? 44100 : 48000;
  uint32_t best = kMp3Rates[0];
  for (const uint32_t r : kMp3Rates) {
    const auto d = [rate](uint32_t x) { return x > rate ? x - rate : rate - x; };
    if (d(r) < d(best)) best = r;
  }
  return best;
}

// One sample of the stored format as a value in -1..1.
double sample_at(const uint8_t* p, uint16_t tag, uint16_t bits) {
  if (tag == 3) {
    if (bits == 32) {
      float f;
      const uint32_t v = le32(p);
      std::memcpy(&f, &v, 4);
      return std::isfinite(f) ? static_cast<double>(f) : 0.0;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return std::isfinite(d) ? d : 0.0;
  }
  switch (bits) {
    case 8: return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16: return static_cast<int16_t>(le16(p)) / 32768.0;
    case 24: {
      const int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) |
                                             (uint32_t{p[2]} << 24)) /
                        256;
      return v / 8388608.0;
    }
    default: return static_cast<int32_t>(le32(p)) / 2147483648.0;
  }
}

// Mix weights of source channel c into the left (0) or right (1) output: front left and right
// as they are, centre and surrounds at -3 dB, the low-frequency channel left out, further
// channels alternately to either side.
double weight(uint32_t c, int side) {
  static constexpr double kW[6][2] = {{1, 0}, {0, 1},      {0.7071, 0.7071},
                                      {0, 0}, {0.7071, 0}, {0, 0.7071}};
  if (c < 6) return kW[c][side];
  return static_cast<int>(c % 2) == side ? 0.5 : 0.0;
}

// Band-limited conversion of one channel to another rate: a Hann-windowed sinc, 32 zero
// crossings each side at the lower of the two rates.
std::vector<double> resample(const std::vector<double>& in, uint32_t from, uint32_t to) {
  const double ratio = static_cast<double>(to) / from;
  const double cutoff = std::min(1.0, ratio) * 0.97;
  constexpr int kZeros = 32;
  const double half = kZeros / cutoff;  // window half-width in source samples
  const auto frames = static_cast<size_t>(std::llround(static_cast<double>(in.size()) * ratio));
  std::vector<double> out(frames);
  const auto n = static_cast<int64_t>(in.size());
  for (size_t i = 0; i < frames; ++i) {
    const double centre = static_cast<double>(i) / ratio;
    const auto first = static_cast<int64_t>(std::ceil(centre - half));
    const auto last = static_cast<int64_t>(std::floor(centre + half));
    double acc = 0;
    for (int64_t k = std::max<int64_t>(first, 0); k <= std::min<int64_t>(last, n - 1); ++k) {
      const double x = (static_cast<double>(k) - centre) * cutoff;
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * x / kZeros);
      acc += in[static_cast<size_t>(k)] * sinc * w * cutoff;
    }
    out[i] = acc;
  }
  return out;
}

int16_t to_pcm16(double v) {
  return static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
}

}  // namespace

WavAudio read_wav(const std::string& path) {
  const auto refuse = [&](const std::string& why) { throw std::runtime_error(path + ": " + why); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_utf8(path, "rb"), &std::fclose);
  if (!f) refuse("cannot be opened");
  uint8_t riff[12];
  if (std::fread(riff, 1, 12, f.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    refuse("not a RIFF WAVE file");
  bool have_format = false;
  uint16_t tag = 0, bits = 0, channels = 0, block = 0;
  uint32_t rate = 0;
  for (;;) {
    uint8_t head[8];
    if (std::fread(head, 1, 8, f.get()) != 8)
      refuse(have_format ? "no data chunk" : "no fmt chunk");
    const uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || size > 1024) refuse("bad fmt chunk");
      std::vector<uint8_t> fmt(size + (size & 1));
      if (std::fread(fmt.data(), 1, fmt.size(), f.get()) != fmt.size())
        refuse("truncated fmt chunk");
      tag = le16(fmt.data());
      // The extensible form names its sample format by a GUID whose first two bytes are the tag.
      if (tag == 0xFFFE && size >= 40) tag = le16(fmt.data() + 24);
      channels = le16(fmt.data() + 2);
      rate = le32(fmt.data() + 4);
      block = le16(fmt.data() + 12);
      bits = le16(fmt.data() + 14);
      const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool flt = tag == 3 && (bits == 32 || bits == 64);
      if (!pcm && !flt)
        refuse("only 8, 16, 24 or 32-bit PCM and 32 or 64-bit float are supported (format " +
               std::to_string(tag) + ", " + std::to_string(bits) + " bits)");
      if (channels < 1 || channels > 32)
        refuse("bad channel count (" + std::to_string(channels) + ")");
      if (block < channels * (bits / 8)) refuse("bad block size");
      if (rate < 1000 || rate > 768000)
        refuse("sample rate " + std::to_string(rate) + " Hz is not supported");
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_format) refuse("data chunk before the fmt chunk");
      break;
    } else {
      if (std::fseek(f.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0)
        refuse("truncated chunk");
    }
  }
  // The data chunk: its stated size, or what the file holds when a stream left it open.
  std::vector<uint8_t> data;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;)
    data.insert(data.end(), buf, buf + n);
  const size_t frames = data.size() / block;
  if (frames == 0 && !data.empty()) refuse("truncated data chunk");

  WavAudio out;
  const bool mixed = channels > 2;
  out.channels = mixed ? 2 : channels;
  out.sample_rate = mp3_rate(rate) ? rate : target_rate(rate);
  const bool plain = tag == 1 && bits == 16 && !mixed && out.sample_rate == rate;
  const size_t bytes = bits / 8;
  if (plain) {
    out.samples.resize(frames * channels);
    for (size_t i = 0; i < frames; ++i)
      for (size_t c = 0; c < channels; ++c)
        out.samples[i * channels + c] = static_cast<int16_t>(le16(&data[i * block + c * 2]));
    return out;
  }
  std::vector<std::vector<double>> planes(out.channels, std::vector<double>(frames));
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = &data[i * block];
    if (!mixed) {
      for (size_t c = 0; c < channels; ++c) planes[c][i] = sample_at(p + c * bytes, tag, bits);
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      double acc = 0, sum = 0;
      for (uint32_t c = 0; c < channels; ++c) {
        const double w = weight(c, side);
        if (w == 0) continue;
        acc += w * sample_at(p + c * bytes, tag, bits);
        sum += w;
      }
      planes[static_cast<size_t>(side)][i] = sum > 0 ? acc / sum : 0.0;
    }
  }
  if (out.sample_rate != rate) {
    for (auto& plane : planes) plane = resample(plane, rate, out.sample_rate);
  }
  const size_t out_frames = planes[0].size();
  out.samples.resize(out_frames * out.channels);
  for (size_t i = 0; i < out_frames; ++i)
    for (size_t c = 0; c < out.channels; ++c)
      out.samples[i * out.channels + c] = to_pcm16(planes[c][i]);
  out.conversion = std::string(tag == 3 ? "float" : "PCM") + " " + std::to_string(bits) + "-bit, " +
                   std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") + " at " +
                   std::to_string(rate) + " Hz: converted to 16-bit";
  if (mixed) out.conversion += ", mixed down to stereo";
  if (out.sample_rate != rate)
    out.conversion += ", resampled to " + std::to_string(out.sample_rate) + " Hz";
  return out;
}

}  // namespace qdx
