// Video tag payloads: one adjustment byte after the frame-type byte, then for VP6 with alpha the
// big-endian 24-bit offset of the alpha frame.
#include "container/video_payload.h"

#include "container/scan_state.h"

namespace qdx {
namespace {

constexpr uint32_t kVp6Lead = 2;       // frame type and adjustment
constexpr uint32_t kVp6AlphaLead = 5;  // the same and the alpha offset

}  // namespace

bool split_video_payload(uint8_t codec, const uint8_t* payload, uint32_t size, VideoFrames* out) {
  *out = VideoFrames{};
  if (payload == nullptr) return false;
  if (codec == kCodecVp6) {
    if (size < kVp6Lead) return false;
    out->colour = payload + kVp6Lead;
    out->colour_size = size - kVp6Lead;
    return true;
  }
  if (codec != kCodecVp6Alpha || size < kVp6AlphaLead) return false;
  const uint32_t alpha_at = kVp6AlphaLead + (uint32_t{payload[2]} << 16 |
                                             uint32_t{payload[3]} << 8 | uint32_t{payload[4]});
  if (alpha_at > size) return false;
  out->colour = payload + kVp6AlphaLead;
  out->colour_size = size - kVp6AlphaLead;
  out->alpha = payload + alpha_at;
  out->alpha_size = size - alpha_at;
  return true;
}

}  // namespace qdx
