// Reader of RIFF WAVE files of 16-bit PCM, one or two channels, at an MP3 sample rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdx {

struct WavAudio {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
  int64_t frames() const { return channels ? static_cast<int64_t>(samples.size() / channels) : 0; }
};

// Throws std::runtime_error with a one-line reason for a missing, malformed or truncated file
// or a format other than 16-bit PCM in one or two channels at 8000..48000 Hz (MP3 rates).
WavAudio read_wav(const std::string& path);

}  // namespace qdx
