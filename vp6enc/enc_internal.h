// Building blocks of the encoder: forward transform, quantisation, bit-cost estimates and the
// block distortion measures (internal to vp6enc).
#pragma once

#include <cstdint>

#include "vp6/syntax.h"

namespace qdx {

// Forward 8x8 transform of a residual (raster order, stride 8), scaled so that dividing by the
// decoder's dequantisation factor gives the coefficient whose inverse transform restores the
// residual: out[k] (raster order) = 4 x the orthonormal transform.
void enc_fdct(const int16_t* residual, float* out);
// The residual of an 8x8 block: src (stride `stride`) less pred (stride 8), raster order.
void enc_residual(const uint8_t* src, int32_t stride, const uint8_t* pred, int16_t* out);
// The same transform by butterflies (a third of the arithmetic), equal to enc_fdct up to
// float rounding: for the fast speeds, whose decisions need no more.
void enc_fdct_butterfly(const int16_t* residual, float* out);

// Quantises a transformed block into coefficients by zigzag position (index 0 DC). `deadzone`
// is the rounding offset of the AC coefficients (0.5 rounds to nearest). Answers the number
// of nonzero coefficients. Values stay within what the token syntax carries and what the
// inverse transform keeps in 16 bits.
int32_t enc_quantize(const float* transformed, int32_t quantizer, float dc_rounding, float deadzone,
                     int16_t* coeffs);

// Bits of a 0 under each probability p of a 0.
struct EncBitCosts {
  float zero[256];
  EncBitCosts();
};
extern const EncBitCosts kEncBitCosts;

// Bit costs of a boolean decision under probability p of a 0 (inline: every estimate adds
// them up).
inline float enc_bit_cost(uint32_t bit, uint8_t p) {
  const int q = p == 0 ? 1 : p;
  return bit ? kEncBitCosts.zero[256 - q] : kEncBitCosts.zero[q];
}
// Bits of macroblock mode `mode` under vector context v and previous mode t.
float enc_mode_bits(const ProbTables& pt, int32_t v, int32_t t, int32_t mode);
// Bits of a coded vector difference (quarter samples).
float enc_vector_bits(const ProbTables& pt, int32_t dx, int32_t dy);
// Bits of one component (0 horizontal, 1 vertical) of a coded vector difference.
float enc_component_bits(const ProbTables& pt, int32_t c, int32_t value);

// Bits of a coefficient token from node 2 of the token tree on (n: the probabilities of its
// context and band), its extra bits and sign.
float enc_value_bits(const uint8_t* n, int32_t value);
// Bits of a zero run of n (1..72) under the run probabilities of its group.
float enc_run_bits(const uint8_t* r, uint32_t n);

// Chooses the AC levels of a transformed block (raster order, as enc_fdct gives it) by rate
// and distortion: each position keeps its rounded level, one less, or zero, and the end of
// block falls where the remaining coefficients no longer pay, under the token costs of `pt`
// with `dc` the coded DC level that sets the first context. `lambda` weighs bits against the
// squared error in units of the quantiser step squared. Writes coeffs[1..63] by zigzag
// position and answers the bits of the AC tokens.
float enc_trellis_ac(const ProbTables& pt, int32_t plane, const float* transformed,
                     int32_t quantizer, int32_t dc, float lambda, int16_t* coeffs);

// Bits of a block's AC coefficients (by zigzag position) under the AC and zero-run
// probabilities of `pt`, in the boolean syntax; `dc` is the block's DC level, which sets the
// first context.
float enc_ac_bits(const ProbTables& pt, int32_t plane, const int16_t* coeffs, int32_t dc);

// Sum of absolute differences of a w x h block.
uint32_t enc_sad(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs, int32_t w, int32_t h);
// Sum of absolute transformed (Hadamard 8x8) differences of one 8x8 block.
uint32_t enc_satd8(const uint8_t* a, int32_t as, const uint8_t* b, int32_t bs);
// The sum of enc_satd8 over the four luma blocks of a macroblock at a, predicted by four 8x8
// blocks (stride 8) one after another at p.
uint32_t enc_satd_mb(const uint8_t* a, int32_t as, const uint8_t* p);

}  // namespace qdx
