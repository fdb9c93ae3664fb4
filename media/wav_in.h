// Reader of RIFF WAVE files: PCM or float of any common width and channel count, delivered as
// 16-bit mono or stereo at an MP3 sample rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdx {

struct WavAudio {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
  // What was done to reach 16-bit mono or stereo at an MP3 rate; empty when nothing was.
  std::string conversion;
  int64_t frames() const { return channels ? static_cast<int64_t>(samples.size() / channels) : 0; }
};

// Reads 8, 16, 24 or 32-bit PCM or 32 or 64-bit float (plain or extensible form) in any number
// of channels: more than two are mixed down to stereo, a rate MP3 cannot carry is resampled to
// the nearest one it can. Throws std::runtime_error with a one-line reason for a missing,
// malformed or truncated file or another sample format.
WavAudio read_wav(const std::string& path);

}  // namespace qdx
