// The decoder's size-dependent state: layout numbers, work buffers, frames, postprocessing.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6Core;

// Result codes of geometry_build.
inline constexpr int32_t kGeometryBuilt = 0;
inline constexpr int32_t kGeometryNoMemory = -1;  // an allocation failed
inline constexpr int32_t kGeometryBadSize = -2;   // the size has no frame layout

// Rebuilds every size-dependent buffer of the core for core.width x core.height. On failure
// nothing of this build remains and the old geometry is gone too (the old frames are
// parked); the caller refuses the frame or fails creation.
int32_t geometry_build(Vp6Core& core);
// Frees the geometry's buffers and frames (used by destruction and by a failed build).
void geometry_free(Vp6Core& core);

}  // namespace qdx
