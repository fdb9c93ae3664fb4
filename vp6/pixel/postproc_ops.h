// Installs the postprocessing entries of the pixel operation table.
#pragma once

namespace qdx {

struct PixelOps;

// Sets add_noise, build_noise_table, build_tent_table, light_filter_vertical/horizontal, deblock_strip(_pair,
// _triple, _quad), deblock_last_strip, dering_strong, dering_weak and dering_strip of ops.
void pixel_ops_init_postproc(PixelOps& ops);

// Overrides those entries with the versions of the instruction-set levels in cpu_flags
// (PixelCpu bits); called after pixel_ops_init_postproc.
void pixel_ops_init_postproc_simd(PixelOps& ops, unsigned cpu_flags);

}  // namespace qdx
