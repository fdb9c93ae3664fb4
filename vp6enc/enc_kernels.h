// The encoder's kernel table: forward transform, quantiser and block distortion measures, scalar
// reference versions and the SIMD versions chosen at run time by the processor's levels.
#pragma once

#include <cstdint>

namespace qdx {

using EncFdctFn = void (*)(const int16_t* residual, float* out);
// w x h with w and h each 8 or 16 in the SIMD versions; any size in the scalar one.
using EncSadFn = uint32_t (*)(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                              int32_t h);
using EncSatd8Fn = uint32_t (*)(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs);
// The four luma blocks of a macroblock: the sum of enc_satd8 of the 8x8 block at a + (k >> 1) 8
// as + (k & 1) 8 against the 8x8 block (stride 8) at p + 64 k, k = 0..3.
using EncSatdMbFn = uint32_t (*)(const uint8_t* a, int32_t as, const uint8_t* p);
// enc_quantize (enc_internal.h).
using EncQuantizeFn = int32_t (*)(const float* transformed, int32_t quantizer, float dc_rounding,
                                  float deadzone, int16_t* coeffs);

// out = src - pred over an 8x8 block (src stride `stride`, pred and out stride 8).
using EncResidualFn = void (*)(const uint8_t* src, int32_t stride, const uint8_t* pred,
                               int16_t* out);
// Of an 8x8 block src (stride `stride`) less pred (stride 8): the sum of absolute differences,
// the sum and the sum of squares of the differences.
struct EncDiffStats {
  uint32_t sad;
  int32_t sum;
  uint32_t squares;
};
using EncDiffStatsFn = EncDiffStats (*)(const uint8_t* src, int32_t stride, const uint8_t* pred);
// Through the process-wide table.
EncDiffStats enc_diff_stats(const uint8_t* src, int32_t stride, const uint8_t* pred);
// out[c] = (a[2c] + a[2c + 1] + b[2c] + b[2c + 1] + 2) >> 2 for c < n: two rows at half size.
using EncHalveRowsFn = void (*)(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out);
// Of `cells` 4x4 cells side by side in four rows of src (stride `stride`): each one's sum and
// sum of squares of samples, into sums[i] and squares[i].
using EncCellStatsFn = void (*)(const uint8_t* src, int32_t stride, int32_t cells, int32_t* sums,
                                int32_t* squares);
// Bit r set where |t[r]| >= threshold, over the 64 values of a transformed block.
using EncAtLeastFn = uint64_t (*)(const float* t, float threshold);

// Every entry gives the same results as its scalar version, bit for bit.
struct EncKernels {
  EncFdctFn fdct;
  EncSadFn sad;
  EncSatd8Fn satd8;
  EncSatdMbFn satd_mb;
  EncQuantizeFn quantize;
  EncAtLeastFn at_least;
  EncResidualFn residual;
  EncDiffStatsFn diff_stats;
  EncFdctFn fdct_butterfly;
  EncHalveRowsFn halve_rows;
  EncCellStatsFn cell_stats;
};

// A table for the levels in cpu_flags (common/cpu.h): scalar versions, then each level present
// overrides its entries. Pure.
EncKernels enc_kernels_build(unsigned cpu_flags);

// The process-wide table for this processor's levels that QDX_CPU_MASK allows, built once.
const EncKernels& enc_kernels();

// Scalar reference versions.
void enc_fdct_c(const int16_t* residual, float* out);
uint32_t enc_sad_c(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                   int32_t h);
uint32_t enc_satd8_c(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs);
uint32_t enc_satd_mb_c(const uint8_t* a, int32_t as, const uint8_t* p);
int32_t enc_quantize_c(const float* transformed, int32_t quantizer, float dc_rounding,
                       float deadzone, int16_t* coeffs);
uint64_t enc_at_least_c(const float* t, float threshold);
void enc_residual_c(const uint8_t* src, int32_t stride, const uint8_t* pred, int16_t* out);
EncDiffStats enc_diff_stats_c(const uint8_t* src, int32_t stride, const uint8_t* pred);
void enc_halve_rows_c(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out);
void enc_cell_stats_c(const uint8_t* src, int32_t stride, int32_t cells, int32_t* sums,
                      int32_t* squares);

// SSE2 versions (built into every x86 target, run only where the processor has SSE2).
void enc_fdct_sse2(const int16_t* residual, float* out);
uint32_t enc_sad_sse2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                      int32_t h);
uint32_t enc_satd8_sse2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs);
uint32_t enc_satd_mb_sse2(const uint8_t* a, int32_t as, const uint8_t* p);
int32_t enc_quantize_sse2(const float* transformed, int32_t quantizer, float dc_rounding,
                          float deadzone, int16_t* coeffs);
uint64_t enc_at_least_sse2(const float* t, float threshold);
void enc_residual_sse2(const uint8_t* src, int32_t stride, const uint8_t* pred, int16_t* out);
EncDiffStats enc_diff_stats_sse2(const uint8_t* src, int32_t stride, const uint8_t* pred);
void enc_halve_rows_sse2(const uint8_t* a, const uint8_t* b, int32_t n, uint8_t* out);
void enc_cell_stats_sse2(const uint8_t* src, int32_t stride, int32_t cells, int32_t* sums,
                         int32_t* squares);

// AVX2 versions (run only where the processor has AVX2).
uint32_t enc_satd8_avx2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs);
uint32_t enc_satd_mb_avx2(const uint8_t* a, int32_t as, const uint8_t* p);
uint32_t enc_sad_avx2(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w,
                      int32_t h);
uint64_t enc_at_least_avx2(const float* t, float threshold);
void enc_fdct_avx2(const int16_t* residual, float* out);

// enc_fdct_butterfly (enc_internal.h): rows, then columns, of 8-point butterflies.
void enc_fdct_butterfly_c(const int16_t* residual, float* out);
void enc_fdct_butterfly_sse2(const int16_t* residual, float* out);
void enc_fdct_butterfly_avx2(const int16_t* residual, float* out);
// cos(k pi / 16), the butterflies' factors.
inline constexpr float kEncButterflyCos[8] = {1.0f,        0.98078528f, 0.92387953f, 0.83146961f,
                                              0.70710678f, 0.55557023f, 0.38268343f, 0.19509032f};

// The transform's basis, orthonormal times 2 per axis: m[k][n] = 2 c(k) cos((2n + 1) k pi / 16),
// t its transpose.
struct EncFdctBasis {
  float m[8][8];
  float t[8][8];
};
const EncFdctBasis& enc_fdct_basis();

}  // namespace qdx
