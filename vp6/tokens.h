// Boolean-coded coefficient tokens: contexts, the token tree, zero runs, the block syntax.
#pragma once

#include <cstdint>

#include "vp6/syntax.h"

namespace qdx {

struct BoolDecoder;
struct Vp6Core;

// Categories 5 to 10: base value, extra bits, extra-bit probabilities (most significant first).
struct TokenCategory {
  uint16_t base;
  uint8_t bits;
  uint8_t probs[11];
};
extern const TokenCategory kTokenCategories[6];

// Token symbols 0 zero, 1..4 the values 1..4, 5..10 categories 5..10, 11 end of block.
inline constexpr int kTokenZero = 0;
inline constexpr int kTokenEndOfBlock = 11;
extern const uint16_t kTokenSymbolBase[12];
extern const uint8_t kTokenSymbolExtraBits[12];

// Decodes one block's tokens into `coeffs` (only nonzero positions are written) and updates
// both `nonzero` flags. Returns the block's idct_class.
int32_t tokens_decode_block(BoolDecoder& bd, const ProbTables& pt, int plane, ContextEntry& above,
                            ContextEntry& left, int16_t* coeffs);

// Above contexts and last-DC values, before the first row of a frame.
void tokens_reset_above(Vp6Core& core);
// The four left contexts, before each macroblock row.
void tokens_reset_left(Vp6Core& core);
void tokens_load_band_table(Vp6Core& core);
// All six blocks of the current macroblock (also in an alpha decoder), from the coefficient
// partition when the frame has one, else from the first partition.
void tokens_decode_mb(Vp6Core& core);
// The same followed by each block's DC prediction (dc_predict_mb), block by block.
void tokens_decode_mb_predict_dc(Vp6Core& core);

}  // namespace qdx
