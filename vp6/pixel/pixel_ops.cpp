// The process-wide table of pixel operations: the builder, the one-time fill, the accessor.
#include "vp6/pixel/pixel_ops.h"

#include <mutex>

#include "common/cpu.h"

#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_ops.h"

namespace qdx {
namespace {

PixelOps g_ops;
std::once_flag g_once;
unsigned g_cpu_mask = ~0u;
bool g_filled = false;

IdctFn idct_for_class(int n) {
  if (n <= 1) return idct_dc_only_c;
  if (n <= 3) return idct_3_c;
  if (n <= 10) return idct_10_c;
  return idct_full_c;
}

void fill_c(PixelOps& ops) {
  ops.predict_subpel = predict_subpel_c;
  ops.build_scan_map = build_scan_map_c;
  for (int i = 0; i < 64; ++i) ops.edge_limit[i] = kEdgeLimit[i];
  ops.edge_limit_luma = ops.edge_limit;
  ops.edge_limit_chroma = ops.edge_limit;
  for (int i = -256; i < 512; ++i)
    ops.clamp_table[i + 256] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
  pixel_ops_init_postproc(ops);
  ops.loop_filter_vertical = loop_filter_vertical_c;
  ops.loop_filter_horizontal = loop_filter_horizontal_c;
  for (int i = 0; i < 64; ++i) ops.loop_filter_limit[i] = kLoopFilterLimit[i];
  ops.idct_constants = {{0, kIdctC1, kIdctC2, kIdctC3, kIdctC4, kIdctC5, kIdctC6, kIdctC7},
                        kIdctRounding};
  for (int n = 0; n < kIdctEntries; ++n) ops.inverse_transform[n] = idct_for_class(n);
  ops.end_simd = end_simd_c;
  ops.recon_copy_add = recon_copy_add_c;
  ops.recon_pred_add = recon_pred_add_c;
  ops.recon_intra = recon_intra_c;
  ops.load_block = load_block_c;
  ops.copy_block = copy_block_c;
  ops.load_block_12 = load_block_12_c;
}

}  // namespace

unsigned pixel_cpu_flags() { return cpu_detected_flags(); }

void pixel_ops_fill(PixelOps& ops, unsigned cpu_flags) {
  fill_c(ops);
  // SIMD versions override single entries, only for the levels in cpu_flags.
  pixel_ops_init_postproc_simd(ops, cpu_flags);
  pixel_ops_init_decode_simd(ops, cpu_flags);
}

void pixel_ops_init() {
  std::call_once(g_once, [] {
    pixel_ops_fill(g_ops, cpu_flags() & g_cpu_mask);
    g_filled = true;
  });
}

PixelOps& pixel_ops() { return g_ops; }

void pixel_ops_set_cpu_mask_for_testing(unsigned mask) {
  g_cpu_mask = mask;
  if (g_filled) pixel_ops_fill(g_ops, pixel_cpu_flags() & g_cpu_mask);
}

}  // namespace qdx
