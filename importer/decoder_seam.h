// The table of operations through which the importer reaches its VP6 decoders, so that tests
// can put stand-ins in place of the decoder of this system.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6Instance;
struct OutputSurface;
struct PlanePointers;

struct DecoderOps {
  Vp6Instance* (*create)();
  // 0 and the frame size, or nonzero when the frame's header is refused.
  int32_t (*probe_size)(Vp6Instance* inst, const uint8_t* data, uint32_t length, int32_t* width,
                        int32_t* height);
  // 0, or nonzero when the frame is refused.
  int32_t (*decode)(Vp6Instance* inst, const uint8_t* data, uint32_t length);
  // Hands out the last decoded frame, converted into `target` when one is given: 0 or nonzero.
  int32_t (*get_frame)(Vp6Instance* inst, OutputSurface* target, int32_t width, int32_t height);
  // Gives `colour` the alpha plane of `alpha`'s frame handed out last: 0 or nonzero.
  int32_t (*link_alpha)(Vp6Instance* colour, Vp6Instance* alpha);
  void (*destroy)(Vp6Instance* inst);
};

// The VP6 decoder of this system.
const DecoderOps& vp6_decoder_ops();

// Makes the decoders for the first key frame's codec: for VP6 with alpha (5) the alpha decoder
// and then the colour decoder, for VP6 (4) the colour decoder, for any other codec none. An
// alpha decoder without a colour one is destroyed again, as nothing would ever use it. Answers
// whether a colour decoder exists.
bool make_decoders(const DecoderOps& ops, uint8_t codec, Vp6Instance** colour, Vp6Instance** alpha);

// Destroys the decoders that exist, the alpha decoder first, and clears both pointers.
void destroy_decoders(const DecoderOps& ops, Vp6Instance** colour, Vp6Instance** alpha);

}  // namespace qdx
