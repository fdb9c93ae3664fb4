// The SIMD versions of the decode-time pixel operations and the call that installs them.
#pragma once

#include <cstdint>

namespace qdx {

// Lists the kernels by instruction set, named in each suffix, with the call that places them in a
// PixelOps table. The forward declaration is enough because the table is only passed by reference.
// A kernel called directly does not check the CPU, so the caller must know that its instruction
// set is present.
struct PixelOps;

// Overrides the transform, reconstruction, prediction, block-copy and loop-filter entries of ops
// with the versions of the instruction-set levels in cpu_flags (PixelCpu bits).
void pixel_ops_init_decode_simd(PixelOps& ops, unsigned cpu_flags);

void recon_intra_sse2(uint8_t* dst, const int16_t* residual, int32_t stride);
void recon_copy_add_sse2(uint8_t* dst, const uint8_t* ref, const int16_t* residual, int32_t stride);
// The prediction comes first and dst third, unlike recon_copy_add_sse2, where dst leads.
void recon_pred_add_sse2(const uint8_t* prediction, const int16_t* residual, uint8_t* dst,
                         int32_t stride);
void recon_pred_copy_sse2(const uint8_t* prediction, uint8_t* dst, int32_t stride);
// Only src has a stride parameter; the spacing of rows in out is not the caller's choice.
void load_block_sse2(const uint8_t* src, uint8_t* out, int32_t src_stride);
void load_block_12_sse2(const uint8_t* src, uint8_t* out, int32_t src_stride);
void copy_block_sse2(const uint8_t* src, uint8_t* dst, int32_t stride);

// The three predict_subpel versions keep one signature because they take turns in the same table
// entry.
void predict_subpel_sse2(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                         int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank);

void predict_subpel_ssse3(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                          int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank);

void predict_subpel_avx2(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                         int32_t fx, int32_t fy, uint8_t bicubic, uint8_t bank);

// The four transforms share a signature so that one array can hold them. coeffs is not const, so
// do not count on its contents after the call.
int32_t idct_3_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
int32_t idct_10_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
int32_t idct_full_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual);
int32_t idct_dc_only_sse2(int16_t* coeffs, const int16_t* dequant, int16_t* residual);

void load_block_12_filtered_sse2(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                                 int32_t column, int32_t row);
void load_block_12_filtered_avx2(const uint8_t* src, uint8_t* out, int32_t src_stride, int32_t q,
                                 int32_t column, int32_t row);
// p is both input and output: the edge is filtered in place.
void loop_filter_vertical_sse2(int32_t q, uint8_t* p, int32_t stride);
void loop_filter_horizontal_sse2(int32_t q, uint8_t* p, int32_t stride);

}  // namespace qdx
