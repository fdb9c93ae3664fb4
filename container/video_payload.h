// The VP6 frames inside a video tag's payload: the colour frame and, for VP6 with alpha, the
// alpha frame after its 24-bit offset.
#pragma once

#include <cstdint>

namespace qdx {

struct VideoFrames {
  // The colour frame; it runs to the end of the payload (for VP6 with alpha the alpha frame
  // follows inside it).
  const uint8_t* colour = nullptr;
  uint32_t colour_size = 0;
  // VP6 with alpha only: the alpha frame, from its offset to the end of the payload.
  const uint8_t* alpha = nullptr;
  uint32_t alpha_size = 0;
};

// Splits the `size`-byte payload of a video tag of `codec` (4 VP6, 5 VP6 with alpha). Answers
// false, with `out` left empty, for another codec, a payload shorter than its leading bytes, or an
// alpha offset that points past the end.
bool split_video_payload(uint8_t codec, const uint8_t* payload, uint32_t size, VideoFrames* out);

}  // namespace qdx
