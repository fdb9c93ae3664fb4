// Installs the postprocessing entries of the pixel operation table.
#include "vp6/pixel/postproc_ops.h"

#include "vp6/pixel/deblock.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/noise.h"
#include "vp6/pixel/pixel_ops.h"

namespace qdx {

// Fills the postprocessing family of a PixelOps table in two layers. pixel_ops_build first runs
// the scalar pass, which sets every entry, then the SIMD pass, which replaces entries for the
// levels in cpu_flags. The order matters: an entry that no level replaces keeps its scalar
// version, so no pointer stays null.
void pixel_ops_init_postproc(PixelOps& ops) {
  ops.postproc.add_noise = add_noise_c;
  ops.postproc.build_noise_table = noise_build_table;
  ops.postproc.build_tent_table = build_tent_table_c;
  ops.postproc.light_filter_vertical = light_filter_vertical_c;
  ops.postproc.light_filter_horizontal = light_filter_horizontal_c;
  ops.postproc.deblock_strip = deblock_strip_c;
  ops.postproc.deblock_strip_pair = deblock_strip_pair_c;
  ops.postproc.deblock_strip_quad = deblock_strip_quad_c;
  ops.postproc.deblock_strip_triple = deblock_strip_triple_c;
  ops.postproc.deblock_last_strip = deblock_last_strip_c;
  ops.postproc.dering_strong = dering_strong_c;
  ops.postproc.dering_weak = dering_weak_c;
  ops.postproc.dering_strip = dering_strip_c;
}

// Each level's bit is tested on its own, and a mask with neither bit leaves the scalar entries as
// they were. build_tent_table has no override here, so it stays scalar at both levels.
void pixel_ops_init_postproc_simd(PixelOps& ops, unsigned cpu_flags) {
  if ((cpu_flags & kPixelCpuSse2) != 0) {
    ops.postproc.deblock_strip = deblock_strip_sse2;
    ops.postproc.deblock_strip_pair = deblock_strip_pair_sse2;
    ops.postproc.deblock_strip_quad = deblock_strip_quad_sse2;
    ops.postproc.deblock_strip_triple = deblock_strip_triple_sse2;
    ops.postproc.deblock_last_strip = deblock_last_strip_sse2;
    ops.postproc.add_noise = add_noise_sse2;
    ops.postproc.dering_strong = dering_strong_sse2;
    ops.postproc.dering_weak = dering_weak_sse2;
    ops.postproc.dering_strip = dering_strip_sse2;
    ops.postproc.light_filter_vertical = light_filter_vertical_sse2;
    ops.postproc.light_filter_horizontal = light_filter_horizontal_sse2;
  }
  // Comes after the SSE2 block so that these versions win when both bits are set. The light
  // filters are not reassigned: they stay SSE2 then, or scalar if only the AVX2 bit is given.
  if ((cpu_flags & kPixelCpuAvx2) != 0) {
    ops.postproc.deblock_strip = deblock_strip_avx2;
    ops.postproc.deblock_strip_pair = deblock_strip_pair_avx2;
    ops.postproc.deblock_strip_quad = deblock_strip_quad_avx2;
    ops.postproc.deblock_strip_triple = deblock_strip_triple_avx2;
    ops.postproc.deblock_last_strip = deblock_last_strip_avx2;
    ops.postproc.add_noise = add_noise_avx2;
    ops.postproc.build_noise_table = noise_build_table_avx2;
    ops.postproc.dering_strong = dering_strong_avx2;
    ops.postproc.dering_weak = dering_weak_avx2;
    ops.postproc.dering_strip = dering_strip_avx2;
  }
}

}  // namespace qdx
