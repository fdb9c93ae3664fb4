// Installs the postprocessing entries of the pixel operation table.
#include "vp6/pixel/postproc_ops.h"

#include "vp6/pixel/pixel_ops.h"

namespace qdx {
namespace {

// Placeholders until the postprocessing filters land: they leave the pixels alone.
void add_noise_none(uint8_t*, int32_t, int32_t, int32_t) {}
int32_t* build_tent_table_none(PostprocState*, int32_t) { return nullptr; }
void light_filter_none(PostprocState*, uint8_t*, int32_t, const int32_t*) {}
void deblock_strip_none(PostprocState*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                        const int32_t*) {}
void dering_none(PostprocState*, const uint8_t*, uint8_t*, int32_t, int32_t, const int32_t*) {}

}  // namespace

void pixel_ops_init_postproc(PixelOps& ops) {
  ops.add_noise = add_noise_none;
  ops.build_tent_table = build_tent_table_none;
  ops.light_filter_vertical = light_filter_none;
  ops.light_filter_horizontal = light_filter_none;
  ops.deblock_strip = deblock_strip_none;
  ops.dering_strong = dering_none;
  ops.dering_weak = dering_none;
}

}  // namespace qdx
