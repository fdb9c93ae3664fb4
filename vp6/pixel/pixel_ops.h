// The process-wide table of pixel operations: kernel signatures, families, builder, accessor.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace qdx {

struct PostprocState;  // vp6/pixel/postproc_state.h

// Every stride is the signed byte distance from one row to the next.
using PredictSubpelFn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                                 int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank);
// load_block (8x8 into 64 contiguous bytes) and load_block_12 (12x12 into rows 16 bytes apart).
using LoadBlockFn = void (*)(const uint8_t* src, uint8_t* out, int32_t src_stride);
// load_block_12 followed by the loop filter of the edge at column 2 + column (when column is
// nonzero) and then of the edge at row 2 + row (when row is nonzero), column and row 0..7; bytes
// 12 to 15 of each output row may be overwritten.
using LoadFilteredFn = void (*)(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                                int32_t column, int32_t row);
using CopyBlockFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t stride);
using EndSimdFn = void (*)();
// Answers nonzero only when every sample of the residual is 0 (zero tells nothing).
using IdctFn = int32_t (*)(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
using ReconCopyAddFn = void (*)(uint8_t* dst, const uint8_t* ref, const int16_t* residual,
                                int32_t stride);
using ReconPredAddFn = void (*)(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                                int32_t stride);
// The prediction alone (a residual of zeros): prediction stride 8, dst stride `stride`.
using ReconPredCopyFn = void (*)(const uint8_t* prediction, uint8_t* dst, int32_t stride);
using ReconIntraFn = void (*)(uint8_t* dst, const int16_t* residual, int32_t stride);
// Fills the slot (coeff_slot) of each zigzag index and the zigzag index of each raster
// position (64 entries each).
using BuildScanMapFn = void (*)(uint8_t* position_map, uint8_t* zigzag_inverse);
using AddNoiseFn = void (*)(uint8_t* row, int32_t width, int32_t rows, int32_t stride);
using BuildNoiseTableFn = void (*)(int32_t width, int32_t q);
// Returns the centre (entry for v = 0) of the state's tent table.
using BuildTentTableFn = int32_t* (*)(PostprocState* state, int32_t limit);
using LightFilterFn = void (*)(PostprocState* state, uint8_t* p, int32_t stride,
                               const int32_t* tent);
using DeblockStripFn = void (*)(PostprocState* state, const uint8_t* src, uint8_t* dst,
                                int32_t stride, int32_t blocks_per_row, int32_t first_activity,
                                const int32_t* limits);
// The strip of the last block row, whose lower neighbour is the plane's own edge.
using DeblockLastStripFn = void (*)(PostprocState* state, const uint8_t* src, uint8_t* dst,
                                    int32_t stride, int32_t blocks_per_row, const int32_t* limits);
using DeringFn = void (*)(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t q, const int32_t* modifier);
struct DeringStripJob;  // vp6/pixel/dering.h
// The deringing of one strip (see dering_strip_c in vp6/pixel/dering.h).
using DeringStripFn = void (*)(PostprocState* state, const DeringStripJob& job);
using LoopFilterFn = void (*)(int32_t q, uint8_t* p, int32_t stride);

inline constexpr int kIdctEntries = 65;

// The function pointers by family. Every entry is set by pixel_ops_build; none is null.
struct TransformOps {
  // Entry n serves a block whose last coefficient in zigzag order is n - 1.
  IdctFn inverse_transform[kIdctEntries];
  ReconCopyAddFn recon_copy_add;
  ReconPredAddFn recon_pred_add;
  ReconPredCopyFn recon_pred_copy;
  ReconIntraFn recon_intra;
  BuildScanMapFn build_scan_map;
};

struct PredictOps {
  PredictSubpelFn predict_subpel;
  LoadBlockFn load_block;
  LoadBlockFn load_block_12;
  LoadFilteredFn load_block_12_filtered;
  CopyBlockFn copy_block;
};

struct LoopFilterOps {
  LoopFilterFn loop_filter_vertical;
  LoopFilterFn loop_filter_horizontal;
};

struct PostprocOps {
  AddNoiseFn add_noise;
  // Rebuilds the noise table that add_noise reads (noise_build_table).
  BuildNoiseTableFn build_noise_table;
  BuildTentTableFn build_tent_table;
  LightFilterFn light_filter_vertical;
  LightFilterFn light_filter_horizontal;
  DeblockStripFn deblock_strip;
  // Strips d and d + 1 at once (the bytes and sums of deblock_strip on d, then on d + 1).
  DeblockStripFn deblock_strip_pair;
  // Strips d .. d + 3 at once (the bytes and sums of deblock_strip_pair on d, then on d + 2).
  DeblockStripFn deblock_strip_quad;
  // Strips d .. d + 2 at once (the bytes and sums of deblock_strip_pair on d, then deblock_strip
  // on d + 2).
  DeblockStripFn deblock_strip_triple;
  DeblockLastStripFn deblock_last_strip;
  DeringFn dering_strong;
  DeringFn dering_weak;
  DeringStripFn dering_strip;
};

// The process-wide kernel table: function pointers only, read-only once published. The
// format's constant tables live in pixel_tables.h / postproc_tables.h, the row-progress hook in
// vp6/row_progress.h and the noise table in vp6/pixel/noise.h.
struct PixelOps {
  TransformOps transform;
  PredictOps predict;
  LoopFilterOps loop_filter;
  PostprocOps postproc;
  // Leaves the SIMD state before floating-point work; a no-op where there is none.
  EndSimdFn end_simd;
};

// Instruction-set levels a table can be built for (the processor-wide levels of common/cpu.h
// under the table's names); each level includes the ones below it.
enum PixelCpu : unsigned {
  kPixelCpuC = kCpuC,
  kPixelCpuSse2 = kCpuSse2,
  kPixelCpuAvx2 = kCpuAvx2,
  kPixelCpuSsse3 = kCpuSsse3,  // between SSE2 and AVX2
};

// The levels this processor offers (common/cpu.h's detection, not masked).
unsigned pixel_cpu_flags();

// Builds a table for the levels in cpu_flags: the scalar reference versions first, then the
// versions of each level present. Pure.
PixelOps pixel_ops_build(unsigned cpu_flags);

// Publishes the process-wide table once (later calls do nothing), built for the levels of this
// processor that QDX_CPU_MASK allows.
void pixel_ops_init();

// The process-wide table; pixel_ops_init must have run.
const PixelOps& pixel_ops();

// Test only: restricts the levels of the process-wide table (kPixelCpuC forces the scalar
// versions) and, when it is already published, rebuilds it for them. Not safe while another
// thread decodes.
void pixel_ops_set_cpu_mask_for_testing(unsigned mask);

// Test only: publishes `ops` as the process-wide table (recording or mixed tables); the caller
// puts the previous table back. Not safe while another thread decodes.
void pixel_ops_replace_for_testing(const PixelOps& ops);

// Scalar reference versions.
void predict_subpel_c(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride, int32_t fx,
                      int32_t fy, uint8_t bicubic, uint8_t bank);
void load_block_c(const uint8_t* src, uint8_t* out, int32_t src_stride);
void load_block_12_c(const uint8_t* src, uint8_t* out, int32_t src_stride);
void load_block_12_filtered_c(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                              int32_t column, int32_t row);
void copy_block_c(const uint8_t* src, uint8_t* dst, int32_t stride);
void end_simd_c();
int32_t idct_dc_only_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
int32_t idct_3_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
int32_t idct_10_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
int32_t idct_full_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
void recon_copy_add_c(uint8_t* dst, const uint8_t* ref, const int16_t* residual, int32_t stride);
void recon_pred_add_c(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                      int32_t stride);
void recon_pred_copy_c(const uint8_t* prediction, uint8_t* dst, int32_t stride);
void recon_intra_c(uint8_t* dst, const int16_t* residual, int32_t stride);
void build_scan_map_c(uint8_t* position_map, uint8_t* zigzag_inverse);
void loop_filter_vertical_c(int32_t q, uint8_t* p, int32_t stride);
void loop_filter_horizontal_c(int32_t q, uint8_t* p, int32_t stride);

}  // namespace qdx
