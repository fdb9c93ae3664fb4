// Boolean-coded coefficient tokens of a macroblock's six blocks.
#include "vp6/tokens.h"

#include "vp6/bool_decoder.h"
#include "vp6/dc_predict.h"
#include "vp6/records.h"

namespace qdx {

namespace {

// The magnitude of a token whose node 2 has been reached; n2_4[k] is node 2 + k, n5_10[k] node
// 5 + k. The next coefficient's context is 1 after a magnitude of 1, else 2.
[[gnu::always_inline]] inline int32_t read_token_value(BoolDecoder& bd, const uint8_t* n2_4,
                                                       const uint8_t* n5_10) {
  if (bool_decode(bd, n2_4[0]) == 0) return 1;
  if (bool_decode(bd, n2_4[1]) == 0) {
    if (bool_decode(bd, n2_4[2]) == 0) return 2;
    return 3 + static_cast<int32_t>(bool_decode_bit(bd, n5_10[0]));
  }
  int cat;
  if (bool_decode(bd, n5_10[1]) == 0) {
    cat = static_cast<int>(bool_decode_bit(bd, n5_10[2]));  // 5 or 6
  } else if (bool_decode(bd, n5_10[3]) == 0) {
    cat = 2 + static_cast<int>(bool_decode_bit(bd, n5_10[4]));  // 7 or 8
  } else {
    cat = 4 + static_cast<int>(bool_decode_bit(bd, n5_10[5]));  // 9 or 10
  }
  const TokenCategory& c = kTokenCategories[cat];
  int32_t extra = 0;
  for (int b = 0; b < c.bits; ++b) {
    extra = (extra << 1) | static_cast<int32_t>(bool_decode_bit(bd, c.probs[b]));
  }
  return c.base + extra;
}

inline int16_t read_signed(BoolDecoder& bd, int32_t magnitude) {
  const int32_t negative = -static_cast<int32_t>(bool_decode_half(bd));
  return static_cast<int16_t>((magnitude ^ negative) - negative);
}

inline int32_t read_zero_run(BoolDecoder& bd, const uint8_t* r) {
  if (bool_decode(bd, r[0]) == 0) {
    if (bool_decode(bd, r[1]) == 0) return 1 + static_cast<int32_t>(bool_decode_bit(bd, r[2]));
    return 3 + static_cast<int32_t>(bool_decode_bit(bd, r[3]));
  }
  if (bool_decode(bd, r[4]) == 0) {
    if (bool_decode(bd, r[5]) == 0) return 5 + static_cast<int32_t>(bool_decode_bit(bd, r[6]));
    return 7 + static_cast<int32_t>(bool_decode_bit(bd, r[7]));
  }
  int32_t run = 0;
  for (int j = 0; j < 6; ++j) run |= static_cast<int32_t>(bool_decode_bit(bd, r[8 + j])) << j;
  return 9 + run;
}

// Inlined into the macroblock loop so that the decoder state stays in registers.
[[gnu::always_inline]] inline int32_t decode_block(BoolDecoder& bd, const ProbTables& pt, int plane,
                                                   ContextEntry& above, ContextEntry& left,
                                                   int16_t* coeffs) {
  const uint8_t(*const ac)[6][11] = pt.ac_probs[plane];  // [context][band][node]
  const uint8_t* q = pt.dc_context_probs[plane][above.nonzero + left.nonzero];
  const uint8_t(*context)[11];  // [band][node] of the next coefficient's context
  if (bool_decode(bd, q[0]) == 0) {
    above.nonzero = 0;
    left.nonzero = 0;
    context = ac[0];
  } else {
    above.nonzero = 1;
    left.nonzero = 1;
    const int32_t v = read_token_value(bd, q + 2, pt.dc_probs[plane] + 5);
    coeffs[0] = read_signed(bd, v);
    context = ac[v > 1 ? 2 : 1];
  }

  int32_t i = 1;
  for (;;) {
    const uint8_t* a = context[pt.band_table[i]];
    if (bool_decode(bd, a[0]) == 0) {
      if (bool_decode(bd, a[1]) == 0) {
        ++i;  // one past the end-of-block position
        break;
      }
      i += read_zero_run(bd, pt.run_probs[i < 6 ? 0 : 1]);
      if (i >= 64) break;
      // Right after a zero run a nonzero value is certain, so node 0 is not coded there.
      a = ac[0][pt.band_table[i]];
    }
    const int32_t v = read_token_value(bd, a + 2, a + 5);
    coeffs[pt.transform_scan[i]] = read_signed(bd, v);
    context = ac[v > 1 ? 2 : 1];
    if (++i >= 64) break;
  }
  return pt.idct_class_table[(i < 64 ? i : 64) - 1];
}

}  // namespace

int32_t tokens_decode_block(BoolDecoder& bd, const ProbTables& pt, int plane, ContextEntry& above,
                            ContextEntry& left, int16_t* coeffs) {
  BoolDecoder local = bd;
  const int32_t cls = decode_block(local, pt, plane, above, left, coeffs);
  bd = local;
  return cls;
}

void tokens_reset_above(Vp6Core& core) {
  for (int p = 0; p < 3; ++p) {
    ContextEntry* e = core.above_ctx[p];
    if (e == nullptr) continue;
    for (int32_t k = 0; k < core.above_count[p]; ++k) {
      e[k].nonzero = 0;
      e[k].ref = 4;
      e[k].dc = 0;
    }
  }
  for (int p = 0; p < 3; ++p) {
    core.last_dc[p][0] = p == 0 ? 0 : 128;
    core.last_dc[p][1] = 0;
    core.last_dc[p][2] = 0;
  }
}

void tokens_reset_left(Vp6Core& core) {
  for (ContextEntry& e : core.left_ctx) {
    e.nonzero = 0;
    e.ref = 4;
    e.dc = 0;
  }
}

void tokens_load_band_table(Vp6Core& core) { prob_load_band_table(core.probs, false); }

namespace {

// The six blocks, luma then chroma (so that each loop sees one plane's tables), with each
// block's DC prediction right after its tokens when `kPredictDc`.
template <bool kPredictDc>
[[gnu::always_inline]] inline void decode_mb(Vp6Core& core) {
  BoolDecoder& src =
      (core.separated != 0 || core.profile == 0) ? core.bool_dec[1] : core.bool_dec[0];
  // The decoder state stays in a local for the whole macroblock.
  BoolDecoder bd = src;
  const int32_t mode = core.mb_mode;
  const int32_t ref = (mode >= 0 && mode < 10) ? kModeReference[mode] : 0;
  for (int b = 0; b < 6; ++b) {
    BlockState& blk = core.blocks[b];
    blk.idct_class = decode_block(bd, core.probs, b < 4 ? 0 : 1, *blk.above, *blk.left, blk.coeffs);
    if (kPredictDc) dc_predict_block(blk.coeffs, ref, *blk.left, *blk.above, blk.last_dc);
  }
  src = bd;
}

}  // namespace

void tokens_decode_mb(Vp6Core& core) { decode_mb<false>(core); }

void tokens_decode_mb_predict_dc(Vp6Core& core) { decode_mb<true>(core); }

}  // namespace qdx
