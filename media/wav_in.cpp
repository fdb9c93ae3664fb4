// RIFF WAVE reader: chunk walk, format check, 16-bit PCM samples.
#include "media/wav_in.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qdx {
namespace {

uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

WavAudio read_wav(const std::string& path) {
  const auto refuse = [&](const std::string& why) { throw std::runtime_error(path + ": " + why); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) refuse("cannot be opened");
  uint8_t riff[12];
  if (std::fread(riff, 1, 12, f.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    refuse("not a RIFF WAVE file");
  WavAudio out;
  bool have_format = false;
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
      uint16_t tag = le16(fmt.data());
      // The extensible form names its sample format by a GUID whose first two bytes are the tag.
      if (tag == 0xFFFE && size >= 40) tag = le16(fmt.data() + 24);
      out.channels = le16(fmt.data() + 2);
      out.sample_rate = le32(fmt.data() + 4);
      const uint16_t bits = le16(fmt.data() + 14);
      if (tag != 1 || bits != 16)
        refuse("only 16-bit PCM is supported (format " + std::to_string(tag) + ", " +
               std::to_string(bits) + " bits)");
      if (out.channels < 1 || out.channels > 2)
        refuse("only mono or stereo is supported (" + std::to_string(out.channels) + " channels)");
      static constexpr uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050,
                                            24000, 32000, 44100, 48000};
      bool rate_ok = false;
      for (uint32_t r : kRates) rate_ok = rate_ok || r == out.sample_rate;
      if (!rate_ok)
        refuse("sample rate " + std::to_string(out.sample_rate) + " Hz is not an MP3 rate");
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_format) refuse("data chunk before the fmt chunk");
      const size_t frame = 2u * out.channels;
      out.samples.resize(size / frame * out.channels);
      const size_t want = out.samples.size() * 2;
      if (std::fread(out.samples.data(), 1, want, f.get()) != want) refuse("truncated data chunk");
      // Samples are little-endian in the file.
      for (int16_t& s : out.samples) {
        uint8_t b[2];
        std::memcpy(b, &s, 2);
        s = static_cast<int16_t>(le16(b));
      }
      return out;
    } else {
      if (std::fseek(f.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0)
        refuse("truncated chunk");
    }
  }
}

}  // namespace qdx
