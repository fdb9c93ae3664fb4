// Parking slots for replaced frame records and the kept hand-out.
#include "vp6/frame_parking.h"

#include "vp6/records.h"

namespace qdx {

void frame_park(Vp6Core& core, int32_t slot, PlanarFrame* f) {
  if (!f) return;
  PlanarFrame* older = core.parked[slot];
  if (older != nullptr && older == core.handed_out) {
    // A caller may still read it: keep it until the next get-frame instead of freeing it.
    frame_record_destroy(core.kept_handout);
    core.kept_handout = older;
  } else {
    frame_record_destroy(older);
  }
  core.parked[slot] = f;
}

void frame_free_parked(Vp6Core& core) {
  for (PlanarFrame*& p : core.parked) {
    frame_record_destroy(p);
    p = nullptr;
  }
  frame_record_destroy(core.kept_handout);
  core.kept_handout = nullptr;
  core.handed_out = nullptr;
}

}  // namespace qdx
