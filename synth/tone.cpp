// Sine and chord generator.
#include "synth/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qdx {

// Computes each sample directly from its time, channel by channel, into an interleaved buffer.
// Without frequencies or a sample rate the buffer keeps its full length and stays silent.
std::vector<int16_t> make_tone(const ToneSpec& tone) {
  std::vector<int16_t> out(size_t{tone.frames} * tone.channels);
  if (tone.frequencies.empty() || tone.sample_rate == 0) return out;
  // Dividing by the frequency count bounds the sum: two sines at amplitude 0.5 peak at 16383.5
  // together.
  const double scale = tone.amplitude * 32767.0 / static_cast<double>(tone.frequencies.size());
  for (uint32_t c = 0; c < tone.channels; ++c) {
    for (uint32_t i = 0; i < tone.frames; ++i) {
      const double t = static_cast<double>(i) / tone.sample_rate;
      double v = 0.0;
      for (const double f : tone.frequencies) {
        v += std::sin(2.0 * std::numbers::pi * (f + c * tone.channel_spread) * t);
      }
      const double s = std::clamp(std::round(v * scale), -32768.0, 32767.0);
      out[size_t{i} * tone.channels + c] = static_cast<int16_t>(s);
    }
  }
  return out;
}

}  // namespace qdx
