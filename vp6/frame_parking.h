// Parking of replaced frame records: frames handed out stay valid until the next hand-out.
#pragma once

#include <cstdint>

namespace qdx {

struct Vp6Core;
struct PlanarFrame;

// Puts a replaced record into parking slot `slot` (0..4), freeing an older occupant first
// (unless it is the frame handed out last, which is kept until the next get-frame).
void frame_park(Vp6Core& core, int32_t slot, PlanarFrame* f);
// Frees every parked record.
void frame_free_parked(Vp6Core& core);

}  // namespace qdx
