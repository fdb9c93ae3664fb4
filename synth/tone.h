// Generated test tones: sums of sines, 16-bit samples, interleaved.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

struct ToneSpec {
  uint32_t sample_rate = 44100;
  uint32_t channels = 2;
  uint32_t frames = 44100;  // sample frames per channel
  // Frequencies summed on every channel (one: a sine; several: a chord). Channel c is shifted
  // up by c x `channel_spread` Hz, so that the channels of a stereo tone differ.
  std::vector<double> frequencies{440.0};
  double channel_spread = 110.0;
  double amplitude = 0.5;  // peak of the sum, in full scale
};

std::vector<int16_t> make_tone(const ToneSpec& tone);

}  // namespace qdx
