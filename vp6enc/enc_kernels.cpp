// The encoder's kernel table: the builder, the process-wide table and the calls through it.
#include "vp6enc/enc_kernels.h"

#include "common/cpu.h"
#include "vp6enc/enc_internal.h"

namespace qdx {

// Binds each signal kernel of the encoder to one implementation and forwards the public calls to
// it. The builder is a pure function of the flags, while enc_kernels keeps a single table built
// from cpu_flags on first use. The wrappers fetch that table on every call, so they need no setup
// call beforehand.
EncKernels enc_kernels_build(unsigned cpu_flags) {
  // Positional initialisation: the order must match the fields of EncKernels. fdct and
  // fdct_butterfly share a type, so swapping them would still compile.
  EncKernels k{enc_fdct_c,     enc_sad_c,      enc_satd8_c,    enc_satd_mb_c,
               enc_quantize_c, enc_at_least_c, enc_residual_c, enc_diff_stats_c,
               enc_fdct_butterfly_c, enc_halve_rows_c, enc_cell_stats_c};
  if (cpu_flags & kCpuSse2) {
    k.fdct = enc_fdct_sse2;
    k.sad = enc_sad_sse2;
    k.satd8 = enc_satd8_sse2;
    k.satd_mb = enc_satd_mb_sse2;
    k.quantize = enc_quantize_sse2;
    k.at_least = enc_at_least_sse2;
    k.residual = enc_residual_sse2;
    k.diff_stats = enc_diff_stats_sse2;
    k.fdct_butterfly = enc_fdct_butterfly_sse2;
    k.halve_rows = enc_halve_rows_sse2;
    k.cell_stats = enc_cell_stats_sse2;
  }
  // Must follow the SSE2 step to win where both levels are present; entries not set here, such as
  // quantize and residual, keep their SSE2 or scalar version.
  if (cpu_flags & kCpuAvx2) {
    k.fdct = enc_fdct_avx2;
    k.fdct_butterfly = enc_fdct_butterfly_avx2;
    k.satd8 = enc_satd8_avx2;
    k.satd_mb = enc_satd_mb_avx2;
    k.at_least = enc_at_least_avx2;
    // With AVX2 set but SSE2 masked out, sad stays enc_sad_c.
    if (cpu_flags & kCpuSse2) k.sad = enc_sad_avx2;  // its odd sizes fall back to SSE2
  }
  return k;
}

// The flags are read once, so a later change of them does not alter the table.
const EncKernels& enc_kernels() {
  // A function-local static is initialised once even with threads.
  static const EncKernels table = enc_kernels_build(cpu_flags());
  return table;
}

void enc_fdct(const int16_t* residual, float* out) { enc_kernels().fdct(residual, out); }

void enc_fdct_butterfly(const int16_t* residual, float* out) {
  enc_kernels().fdct_butterfly(residual, out);
}

void enc_residual(const uint8_t* src, int32_t stride, const uint8_t* pred, int16_t* out) {
  enc_kernels().residual(src, stride, pred, out);
}

EncDiffStats enc_diff_stats(const uint8_t* src, int32_t stride, const uint8_t* pred) {
  return enc_kernels().diff_stats(src, stride, pred);
}

uint32_t enc_sad(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w, int32_t h) {
  return enc_kernels().sad(a, as, b, bs, w, h);
}

int32_t enc_quantize(const float* transformed, int32_t quantizer, float dc_rounding, float deadzone,
                     int16_t* coeffs) {
  return enc_kernels().quantize(transformed, quantizer, dc_rounding, deadzone, coeffs);
}

uint32_t enc_satd8(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs) {
  return enc_kernels().satd8(a, as, b, bs);
}

// p spans 256 bytes: block k = 2, the lower left, compares a + 8 as with p + 128.
uint32_t enc_satd_mb(const uint8_t* a, int32_t as, const uint8_t* p) {
  return enc_kernels().satd_mb(a, as, p);
}

}  // namespace qdx
