// The one place where the scanner makes and probes VP6 decoders.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6Instance;

// Decoder operations the scanner uses; tests put their own in place of the real decoder.
struct DecoderOps {
  Vp6Instance* (*create)();
  // 0 and the frame size, or nonzero when the frame's header is refused.
  int32_t (*probe_size)(Vp6Instance* inst, const uint8_t* data, uint32_t length, int32_t* width,
                        int32_t* height);
  void (*destroy)(Vp6Instance* inst);
};

// The VP6 decoder of this system.
const DecoderOps& vp6_decoder_ops();

}  // namespace qdx
