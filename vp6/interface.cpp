// Decoder instance interface (first cut: creation is not available yet).
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {

Vp6Instance* vp6_create() { return nullptr; }
int32_t vp6_destroy(Vp6Instance*) { return 0; }
int32_t vp6_decode(Vp6Instance*, const uint8_t*, uint32_t) { return kVp6Refused; }
int32_t vp6_get_frame(Vp6Instance*, OutputSurface*, int32_t, int32_t, uint32_t, RowCallback) {
  return kVp6Refused;
}
int32_t vp6_probe_size(Vp6Instance*, const uint8_t*, uint32_t, uint32_t, int32_t*, int32_t*) {
  return kVp6HeaderRefused;
}
int32_t vp6_link_alpha(Vp6Instance*, Vp6Instance*) { return 0; }
int32_t vp6_set_postproc(Vp6Instance*, int32_t, uint8_t) { return 0; }
int32_t vp6_set_row_callback(RowProgressFn, uint32_t) { return 0; }
int32_t vp6_query(const Vp6Instance*, PlanePointers*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t vp6_core_get_param(const Vp6Core*, int32_t, int32_t*) { return 0; }

}  // namespace qdx
