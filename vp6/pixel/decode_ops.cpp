// Installs the SIMD versions of the decode-time pixel operations, level by level.
#include "vp6/pixel/decode_ops.h"

#include "vp6/pixel/pixel_ops.h"

namespace qdx {

// Overwrites entries of ops in rising order of instruction set, so a later level replaces what an
// earlier one installed and entries with no version here keep their value. Each level requires the
// ones before it: with the AVX2 bit but not the SSSE3 bit, the SSE2 versions stay.
void pixel_ops_init_decode_simd(PixelOps& ops, unsigned cpu_flags) {
  if ((cpu_flags & kPixelCpuSse2) == 0) return;
  ops.transform.recon_intra = recon_intra_sse2;
  ops.transform.recon_copy_add = recon_copy_add_sse2;
  ops.transform.recon_pred_add = recon_pred_add_sse2;
  ops.transform.recon_pred_copy = recon_pred_copy_sse2;
  ops.predict.load_block = load_block_sse2;
  ops.predict.load_block_12 = load_block_12_sse2;
  ops.predict.load_block_12_filtered = load_block_12_filtered_sse2;
  ops.predict.copy_block = copy_block_sse2;
  ops.predict.predict_subpel = predict_subpel_sse2;
  ops.loop_filter.loop_filter_vertical = loop_filter_vertical_sse2;
  ops.loop_filter.loop_filter_horizontal = loop_filter_horizontal_sse2;
  for (int n = 0; n < kIdctEntries; ++n) {
    // Entries 0 and 1 share the DC-only version, 2 and 3 idct_3, 4 to 10 idct_10, and the rest the
    // full one.
    if (n <= 1)
      ops.transform.inverse_transform[n] = idct_dc_only_sse2;
    else if (n <= 3)
      ops.transform.inverse_transform[n] = idct_3_sse2;
    else if (n <= 10)
      ops.transform.inverse_transform[n] = idct_10_sse2;
    else
      ops.transform.inverse_transform[n] = idct_full_sse2;
  }
  if ((cpu_flags & kPixelCpuSsse3) == 0) return;
  ops.predict.predict_subpel = predict_subpel_ssse3;
  if ((cpu_flags & kPixelCpuAvx2) == 0) return;
  ops.predict.predict_subpel = predict_subpel_avx2;
  ops.predict.load_block_12_filtered = load_block_12_filtered_avx2;
}

}  // namespace qdx
