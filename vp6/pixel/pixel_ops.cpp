// The process-wide table of pixel operations: the builder, the one-time publication, the accessor.
#include "vp6/pixel/pixel_ops.h"

#include <mutex>

#include "common/cpu.h"

#include "vp6/pixel/decode_ops.h"
#include "vp6/pixel/postproc_ops.h"

namespace qdx {
namespace {

// Written only by the publication below and by the test-only rebuild; read through pixel_ops().
PixelOps g_ops{};
std::once_flag g_once;
unsigned g_cpu_mask = ~0u;
bool g_published = false;

IdctFn idct_for_class(int n) {
  if (n <= 1) return idct_dc_only_c;
  if (n <= 3) return idct_3_c;
  if (n <= 10) return idct_10_c;
  return idct_full_c;
}

void fill_c(PixelOps& ops) {
  for (int n = 0; n < kIdctEntries; ++n) ops.transform.inverse_transform[n] = idct_for_class(n);
  ops.transform.recon_copy_add = recon_copy_add_c;
  ops.transform.recon_pred_add = recon_pred_add_c;
  ops.transform.recon_pred_copy = recon_pred_copy_c;
  ops.transform.recon_intra = recon_intra_c;
  ops.transform.build_scan_map = build_scan_map_c;
  ops.predict.predict_subpel = predict_subpel_c;
  ops.predict.load_block = load_block_c;
  ops.predict.load_block_12 = load_block_12_c;
  ops.predict.load_block_12_filtered = load_block_12_filtered_c;
  ops.predict.copy_block = copy_block_c;
  ops.loop_filter.loop_filter_vertical = loop_filter_vertical_c;
  ops.loop_filter.loop_filter_horizontal = loop_filter_horizontal_c;
  pixel_ops_init_postproc(ops);
  ops.end_simd = end_simd_c;
}

}  // namespace

unsigned pixel_cpu_flags() { return cpu_detected_flags(); }

PixelOps pixel_ops_build(unsigned cpu_flags) {
  PixelOps ops{};
  fill_c(ops);
  // SIMD versions override single entries, only for the levels in cpu_flags.
  pixel_ops_init_postproc_simd(ops, cpu_flags);
  pixel_ops_init_decode_simd(ops, cpu_flags);
  return ops;
}

void pixel_ops_init() {
  std::call_once(g_once, [] {
    g_ops = pixel_ops_build(cpu_flags() & g_cpu_mask);
    g_published = true;
  });
}

const PixelOps& pixel_ops() { return g_ops; }

void pixel_ops_set_cpu_mask_for_testing(unsigned mask) {
  g_cpu_mask = mask;
  if (g_published) g_ops = pixel_ops_build(pixel_cpu_flags() & g_cpu_mask);
}

void pixel_ops_replace_for_testing(const PixelOps& ops) { g_ops = ops; }

}  // namespace qdx
