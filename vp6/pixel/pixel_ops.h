// The process-wide table of pixel operations and the lookup tables they share.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace qdx {

struct PostprocState;  // vp6/pixel/postproc_state.h

// Every stride is the signed byte distance from one row to the next.
using RowProgressFn = void (*)(uint32_t arg);
using PredictSubpelFn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                                 int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank);
// load_block (8x8 into 64 contiguous bytes) and load_block_12 (12x12 into rows 16 bytes apart).
using LoadBlockFn = void (*)(const uint8_t* src, uint8_t* out, int32_t src_stride);
using CopyBlockFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t stride);
using EndSimdFn = void (*)();
using IdctFn = void (*)(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
using ReconCopyAddFn = void (*)(uint8_t* dst, const uint8_t* ref, const int16_t* residual,
                                int32_t stride);
using ReconPredAddFn = void (*)(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                                int32_t stride);
using ReconIntraFn = void (*)(uint8_t* dst, const int16_t* residual, int32_t stride);
// Fills the input position of each decoded coefficient and the zigzag index of each raster
// position (64 entries each).
using BuildScanMapFn = void (*)(uint8_t* position_map, uint8_t* zigzag_inverse);
using AddNoiseFn = void (*)(uint8_t* row, int32_t width, int32_t rows, int32_t stride);
// Returns the centre (entry for v = 0) of the state's tent table.
using BuildTentTableFn = int32_t* (*)(PostprocState* state, int32_t limit);
using LightFilterFn = void (*)(PostprocState* state, uint8_t* p, int32_t stride,
                               const int32_t* tent);
using DeblockStripFn = void (*)(PostprocState* state, const uint8_t* src, uint8_t* dst,
                                int32_t stride, int32_t blocks_per_row, int32_t first_activity,
                                const int32_t* limits);
using DeringFn = void (*)(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t q, const int32_t* modifier);
using LoopFilterFn = void (*)(int32_t q, uint8_t* p, int32_t stride);

// cos(k * pi / 16) * 65536 in c[k] for k = 1..7 (c[0] is unused), and the final rounding term.
struct IdctConstants {
  uint16_t c[8];
  int32_t rounding;
};

inline constexpr int kIdctEntries = 65;
inline constexpr int kNoiseTableSize = 4352;

// Entries in table order. The operation entries and constant tables are written once by
// pixel_ops_init; afterwards only row_callback/row_callback_arg change. The noise table the
// noise entry reads is per thread (vp6/pixel/noise.h).
// edge_limit_luma/chroma point into the record itself, so it is never copied.
struct PixelOps {
  PixelOps() = default;
  PixelOps(const PixelOps&) = delete;
  PixelOps& operator=(const PixelOps&) = delete;

  uint32_t row_callback_arg = 0;
  RowProgressFn row_callback = nullptr;
  PredictSubpelFn predict_subpel = nullptr;
  LoadBlockFn load_block_12 = nullptr;
  CopyBlockFn copy_block = nullptr;
  EndSimdFn end_simd = nullptr;
  LoadBlockFn load_block = nullptr;
  IdctFn inverse_transform[kIdctEntries] = {};
  ReconCopyAddFn recon_copy_add = nullptr;
  ReconPredAddFn recon_pred_add = nullptr;
  ReconIntraFn recon_intra = nullptr;
  BuildScanMapFn build_scan_map = nullptr;
  AddNoiseFn add_noise = nullptr;
  BuildTentTableFn build_tent_table = nullptr;
  LightFilterFn light_filter_vertical = nullptr;
  DeblockStripFn deblock_strip = nullptr;
  LightFilterFn light_filter_horizontal = nullptr;
  DeringFn dering_strong = nullptr;
  LoopFilterFn loop_filter_vertical = nullptr;
  LoopFilterFn loop_filter_horizontal = nullptr;
  uint8_t clamp_table[768] = {};  // index i + 256 for i = -256..511
  DeringFn dering_weak = nullptr;
  int16_t loop_filter_limit[64] = {};
  const int32_t* edge_limit_chroma = nullptr;
  const int32_t* edge_limit_luma = nullptr;
  IdctConstants idct_constants = {};
  int32_t edge_limit[64] = {};

  // clamp_table seen from index 0, valid for -256..511.
  const uint8_t* clamp() const { return clamp_table + 256; }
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

// Fills every entry of ops except the row-progress hook: the scalar
// reference versions first, then the versions of each level in cpu_flags. Pure; the
// postprocessing entries come from pixel_ops_init_postproc.
void pixel_ops_fill(PixelOps& ops, unsigned cpu_flags);

// Fills the process-wide table once (later calls do nothing), with the levels of this
// processor that QDX_CPU_MASK allows.
void pixel_ops_init();

// The process-wide table; pixel_ops_init must have run.
PixelOps& pixel_ops();

// Test only: restricts the levels pixel_ops_init uses (kPixelCpuC forces the scalar
// versions). When the table is already filled, its operation entries are rebuilt in place.
void pixel_ops_set_cpu_mask_for_testing(unsigned mask);

// Scalar reference versions.
void predict_subpel_c(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride, int32_t fx,
                      int32_t fy, uint8_t bicubic, uint8_t bank);
void load_block_c(const uint8_t* src, uint8_t* out, int32_t src_stride);
void load_block_12_c(const uint8_t* src, uint8_t* out, int32_t src_stride);
void copy_block_c(const uint8_t* src, uint8_t* dst, int32_t stride);
void end_simd_c();
void idct_dc_only_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
void idct_3_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
void idct_10_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
void idct_full_c(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
void recon_copy_add_c(uint8_t* dst, const uint8_t* ref, const int16_t* residual, int32_t stride);
void recon_pred_add_c(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                      int32_t stride);
void recon_intra_c(uint8_t* dst, const int16_t* residual, int32_t stride);
void build_scan_map_c(uint8_t* position_map, uint8_t* zigzag_inverse);
void loop_filter_vertical_c(int32_t q, uint8_t* p, int32_t stride);
void loop_filter_horizontal_c(int32_t q, uint8_t* p, int32_t stride);

}  // namespace qdx
