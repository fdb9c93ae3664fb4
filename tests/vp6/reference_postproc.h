// Reference model of the postprocessing driver (whole planes, C kernels) for the tests.
#pragma once

#include <cstdint>

#include "vp6/frame_buffer.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/vp6.h"

namespace qdx::test {

// Same contract as postproc_run_frames.
bool reference_postproc(PostprocState& state, const PlanarFrame& src, PlanarFrame& dst,
                        bool luma_only, int32_t level, int32_t quant, uint32_t user, uint8_t* alpha,
                        RowCallback callback);

}  // namespace qdx::test
