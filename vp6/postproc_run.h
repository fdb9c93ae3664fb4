// The postprocessing driver: deblocking, deringing and noise of the frame last decoded into
// the decoder's postprocessing output frame, delivered in bands of 16 luma rows.
#pragma once

#include <cstdint>

#include "vp6/frame_buffer.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/vp6.h"

namespace qdx {

struct Vp6Core;

// Runs level 1 to 4 on core.last_output into core.postproc_frames[0] and calls callback (when
// not null) with every finished band. is_inter is not read. Does nothing when the core has no
// frames of matching size.
void postproc_run(Vp6Core* core, uint8_t is_inter, int32_t level, int32_t quant, uint32_t user,
                  uint8_t* alpha, RowCallback callback);

// The same on explicit frames: src and dst must have equal size, border and strides (answers
// false and does nothing otherwise). luma_only leaves the chroma planes of dst alone.
bool postproc_run_frames(PostprocState& state, const PlanarFrame& src, PlanarFrame& dst,
                         bool luma_only, int32_t level, int32_t quant, uint32_t user,
                         uint8_t* alpha, RowCallback callback);

}  // namespace qdx
