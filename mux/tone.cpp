// Sine and chord generator.
#include "mux/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qdx::mux {

// Fills interleaved 16-bit samples with a sum of sines, channel c shifted in frequency by c times
// the spread; with no frequency or a zero rate the samples stay silent.
std::vector<int16_t> make_tone(const ToneSpec& spec) {
  std::vector<int16_t> out(size_t{spec.frames} * spec.channels);
  if (spec.frequencies.empty() || spec.sample_rate == 0) return out;
  // Dividing by the count keeps the chord within the amplitude: 0.5 with two sines gives each a
  // peak of 8191.75.
  const double scale = spec.amplitude * 32767.0 / static_cast<double>(spec.frequencies.size());
  for (uint32_t c = 0; c < spec.channels; ++c) {
    for (uint32_t i = 0; i < spec.frames; ++i) {
      const double t = static_cast<double>(i) / spec.sample_rate;
      double v = 0.0;
      for (const double f : spec.frequencies) {
        v += std::sin(2.0 * std::numbers::pi * (f + c * spec.channel_spread) * t);
      }
      const double s = std::clamp(std::round(v * scale), -32768.0, 32767.0);
      out[size_t{i} * spec.channels + c] = static_cast<int16_t>(s);
    }
  }
  return out;
}

}  // namespace qdx::mux
