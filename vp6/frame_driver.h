// Frame driver: runs the stages of one frame in their fixed order; the core get-frame.
#pragma once

#include <cstdint>

#include "vp6/records.h"

namespace qdx {

// Decodes one frame into the references: 0, or -1 when the header is refused (then the
// reference frames are untouched).
int32_t frame_decode(Vp6Core& core, const uint8_t* data, uint32_t length);

// The frame body into `current`: probabilities, then every macroblock, each macroblock row's
// borders extended once the row is done. Stops early at a macroblock whose vector fails the
// bounds test. Answers the number of macroblock rows decoded and extended.
int32_t frame_decode_body(Vp6Core& core);

// Frees parked frames, postprocesses at the chosen level and describes the frame handed out
// (the first nine fields of a PlanarFrame are meaningful). Answers false when there is none.
bool frame_get(Vp6Core& core, uint32_t user, uint8_t* alpha, RowCallback callback,
               PlanarFrame& out);

}  // namespace qdx
