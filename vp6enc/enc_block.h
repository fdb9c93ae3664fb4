// Rate-distortion coding of single blocks with the DC prediction and the coefficient contexts
// the writer will use (internal to vp6enc).
#pragma once

#include <cstdint>
#include <vector>

#include "vp6/syntax.h"

namespace qdx {

// The above entries of every block column of a frame being coded. Under the wavefront of
// macroblock rows a row reads a column's entries after the row above has written them and
// before the row below does.
struct EncDcAbove {
  std::vector<ContextEntry> y, u, v;
};

// What a macroblock row carries: the left entries and the last DC per plane and reference.
// A row starts from the last DCs the row above had after its first macroblocks (what the
// wavefront guarantees to be done), which the writer's may differ from: they only price bits.
struct EncRowDc {
  ContextEntry left[4];  // luma rows 0 and 1, then u and v
  int16_t last_dc[3][3];
  int16_t handed_on[3][3];
};

// The part of that state one macroblock reads and changes.
struct EncMbDc {
  ContextEntry above[4];  // luma columns 0 and 1, u, v
  ContextEntry left[4];
  int16_t last_dc[3][3];
};

void enc_dc_frame_start(EncDcAbove& a, int32_t mb_cols);
// `above` is the row above's state, null on the first row.
void enc_dc_row_start(EncRowDc& row, const EncRowDc* above);
EncMbDc enc_dc_load(const EncDcAbove& a, const EncRowDc& row, int32_t mb_col);
// Keeps what macroblock mb_col left; `hand_on` on the macroblock after which the row below
// may start.
void enc_dc_store(EncDcAbove& a, EncRowDc& row, int32_t mb_col, const EncMbDc& m, bool hand_on);

struct EncBlockResult {
  float error = 0;  // squared error the coefficients leave (transform domain, sample units)
  float bits = 0;   // of the DC and AC tokens
};

// Codes block k (0..5) of a macroblock whose mode predicts from reference `ref` (0 intra):
// the DC level (rounded, one nearer zero, or the prediction itself) and the AC levels chosen
// by rate and distortion, or an empty block when that costs less. `t` is the block's
// transform (enc_fdct), `lambda` the price of a bit in quantiser steps squared, `version` the
// stream's. Without `rd` the levels are rounded with the dead zone `deadzone` instead (the
// empty block is still weighed). With `drop_vanishing`, levels under which the decoder's
// inverse transform leaves an all-zero residual are not coded: the block goes empty (the
// predicted DC, or a zero one where the prediction itself would not round away), priced with
// the error of its whole residual. Writes the coefficients by zigzag position (the DC before
// prediction) and advances `m` past the block as the writer will.
EncBlockResult enc_code_block(const ProbTables& pt, int32_t k, int32_t ref, const float* t,
                              int32_t q, float lambda, int32_t version, bool rd, float deadzone,
                              bool drop_vanishing, EncMbDc& m, int16_t* co);

// enc_code_block of a block whose AC levels are all taken as zero, without its transform: `dc`
// is the transform's DC (t[0]) and `ac_energy` the sum of the squared AC terms of the
// transform. The DC level is rounded, and the empty block weighed, as enc_code_block does
// without `rd`, and a DC that rounds away dropped under `drop_vanishing`.
EncBlockResult enc_code_dc_block(const ProbTables& pt, int32_t k, int32_t ref, float dc,
                                 float ac_energy, int32_t q, float lambda, bool drop_vanishing,
                                 EncMbDc& m, int16_t* co);

// A cheaper enc_code_block without `rd`: the levels rounded by the quantiser (the DC to
// nearest, the AC with the dead zone), and the empty block weighed only where the AC levels
// are at most two units in all (where dropping them can pay). Only there are the AC tokens'
// bits and the AC error counted in the result; elsewhere it holds the DC's alone.
// Levels that round away are dropped under `drop_vanishing` as enc_code_block drops them.
EncBlockResult enc_code_block_fast(const ProbTables& pt, int32_t k, int32_t ref, const float* t,
                                   int32_t q, float lambda, int32_t version, float deadzone,
                                   bool drop_vanishing, EncMbDc& m, int16_t* co);

}  // namespace qdx
