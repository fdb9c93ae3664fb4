// Rate-distortion coding of one block with the DC prediction and contexts the writer will use:
// the DC level, the AC levels, and the choice of an empty block.
#include "vp6enc/enc_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "common/intops.h"
#include "vp6/dc_predict.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

constexpr ContextEntry kNone{0, 0, 4, 0, {}};

// A block's DC prediction and contexts as the writer will see them, and the quantiser's steps.
struct BlockDc {
  int32_t plane;
  ContextEntry* above;
  ContextEntry* left;
  int16_t* last;
  int16_t pred;  // the prediction the writer will take off this block's DC
  int32_t ctx;
  float ac_step;
  float dc_scale;  // errors in units of the AC step squared, as the AC choice measures them
  int32_t dc_factor;
  int32_t dc_limit;
};

BlockDc block_dc(int32_t k, int32_t ref, int32_t q, EncMbDc& m) {
  BlockDc b{};
  b.plane = k < 4 ? 0 : 1;
  b.above = &m.above[k < 4 ? (k & 1) : k - 2];
  b.left = &m.left[k < 4 ? k >> 1 : k - 2];
  b.last = m.last_dc[k < 4 ? 0 : k - 3];
  {
    ContextEntry l2 = *b.left, a2 = *b.above;
    int16_t last2[3] = {b.last[0], b.last[1], b.last[2]};
    dc_predict_block(&b.pred, ref, l2, a2, last2);
  }
  b.ctx = b.above->nonzero + b.left->nonzero;
  b.ac_step = static_cast<float>(kDequantAcBase[q]);
  const float dc_step = static_cast<float>(kDequantDcBase[q]);
  b.dc_scale = (dc_step * dc_step) / (b.ac_step * b.ac_step);
  b.dc_factor = 4 * kDequantDcBase[q];
  b.dc_limit = 32767 / b.dc_factor < 2114 ? 32767 / b.dc_factor : 2114;
  return b;
}

// What the writer leaves in the contexts after the block whose DC level is `dc`.
void block_dc_done(const BlockDc& b, int32_t ref, int16_t dc) {
  const int16_t coded = wrap16(dc - b.pred);
  b.above->nonzero = b.left->nonzero = coded != 0 ? 1 : 0;
  int16_t left_over = coded;
  dc_predict_block(&left_over, ref, *b.left, *b.above, b.last);
}

// Bits of a coded DC level under the DC probabilities of `plane` and context ctx (0..2).
float dc_bits(const ProbTables& pt, int32_t plane, int32_t ctx, int32_t coded) {
  const uint8_t* q = pt.dc_context_probs[plane][ctx];
  float bits = enc_bit_cost(coded != 0, q[0]);
  if (coded == 0) return bits;
  uint8_t n[11];
  for (int i = 0; i < 11; ++i) n[i] = i < 5 ? q[i] : pt.dc_probs[plane][i];
  return bits + enc_value_bits(n, coded);
}

// Bits of an end of block straight after the DC.
float empty_ac_bits(const ProbTables& pt, int32_t plane, int32_t coded_dc) {
  const int32_t t = coded_dc == 0 ? 0 : (coded_dc == 1 || coded_dc == -1 ? 1 : 2);
  const uint8_t* a = pt.ac_probs[plane][t][pt.band_table[1]];
  return enc_bit_cost(0, a[0]) + enc_bit_cost(0, a[1]);
}

// The empty block, the predicted DC alone: its error (x0 the DC in DC steps, ac_error the AC
// part it leaves) and its bits.
EncBlockResult empty_block(const ProbTables& pt, int32_t plane, int32_t ctx, float x0, int16_t pred,
                           float dc_scale, float ac_error) {
  const float ep = x0 - static_cast<float>(pred);
  return {dc_scale * ep * ep + ac_error, dc_bits(pt, plane, ctx, 0) + empty_ac_bits(pt, plane, 0)};
}

// Whether the decoder's inverse transform leaves every residual sample of the levels `co` (by
// zigzag position, the DC before prediction) at zero, so that the block reconstructs as its
// prediction whatever it codes. Levels whose dequantised magnitudes add up past kVanishBound
// never round away there and are not transformed.
constexpr int32_t kVanishBound = 96;

// The transform test of residual_vanishes for levels within its bound (`ac_zero`: no AC).
bool transform_vanishes(const int16_t* co, int32_t q, bool ac_zero) {
  const int32_t dc = 4 * kDequantDcBase[q], ac = 4 * kDequantAcBase[q];
  // A DC alone may take the DC-only transform, whose rounding differs: both must vanish.
  if (ac_zero && asr(int32_t{co[0]} * dc + 15, 5) != 0) return false;
  int16_t slots[64] = {}, factors[64], residual[64];
  for (int i = 0; i < 64; ++i) {
    slots[kZigzagSlot[i]] = co[i];
    factors[i] = static_cast<int16_t>(ac);
  }
  factors[kZigzagSlot[0]] = static_cast<int16_t>(dc);
  idct_full_c(slots, factors, residual);
  for (const int16_t v : residual)
    if (v != 0) return false;
  return true;
}

// DC levels up to this magnitude can lie within kVanishBound (the DC step is at least 1).
constexpr int32_t kDcReach = kVanishBound / 4;

// transform_vanishes of a DC level alone, by quantiser and level + kDcReach: most blocks the
// fast speeds test are DC only.
using DcVanishTable = std::array<std::array<bool, 2 * kDcReach + 1>, 64>;
const DcVanishTable& dc_vanish_table() {
  static const DcVanishTable table = [] {
    DcVanishTable t{};
    for (int32_t q = 0; q < 64; ++q)
      for (int32_t level = -kDcReach; level <= kDcReach; ++level) {
        int16_t co[64] = {};
        co[0] = static_cast<int16_t>(level);
        t[static_cast<size_t>(q)][static_cast<size_t>(level + kDcReach)] =
            transform_vanishes(co, q, true);
      }
    return t;
  }();
  return table;
}

// residual_vanishes of a DC level alone.
bool dc_vanishes(int32_t level, int32_t q) {
  if (level == 0) return true;
  if (std::abs(level) * 4 * kDequantDcBase[q] > kVanishBound) return false;
  return dc_vanish_table()[static_cast<size_t>(q)][static_cast<size_t>(level + kDcReach)];
}

bool residual_vanishes(const int16_t* co, int32_t q) {
  const int32_t dc = 4 * kDequantDcBase[q], ac = 4 * kDequantAcBase[q];
  int32_t sum = std::abs(int32_t{co[0]}) * dc;
  bool ac_zero = true;
  for (int i = 1; i < 64 && sum <= kVanishBound; ++i)
    if (co[i] != 0) {
      sum += std::abs(int32_t{co[i]}) * ac;
      ac_zero = false;
    }
  if (sum == 0) return true;
  if (sum > kVanishBound) return false;
  if (ac_zero)
    return dc_vanish_table()[static_cast<size_t>(q)][static_cast<size_t>(co[0] + kDcReach)];
  return transform_vanishes(co, q, false);
}

// The DC level of an empty block whose residual vanishes: the prediction (no DC token) when
// it rounds away alone, else zero.
int32_t vanishing_dc(int16_t pred, int32_t q) { return dc_vanishes(pred, q) ? pred : 0; }

}  // namespace

void enc_dc_frame_start(EncDcAbove& a, int32_t mb_cols) {
  a.y.assign(static_cast<size_t>(2 * mb_cols), kNone);
  a.u.assign(static_cast<size_t>(mb_cols), kNone);
  a.v.assign(static_cast<size_t>(mb_cols), kNone);
}

void enc_dc_row_start(EncRowDc& row, const EncRowDc* above) {
  for (ContextEntry& e : row.left) e = kNone;
  const int16_t first[3][3] = {{0, 0, 0}, {128, 0, 0}, {128, 0, 0}};
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 3; ++r) row.last_dc[p][r] = above ? above->handed_on[p][r] : first[p][r];
}

EncMbDc enc_dc_load(const EncDcAbove& a, const EncRowDc& row, int32_t mb_col) {
  EncMbDc m;
  const size_t c = static_cast<size_t>(mb_col);
  m.above[0] = a.y[2 * c];
  m.above[1] = a.y[2 * c + 1];
  m.above[2] = a.u[c];
  m.above[3] = a.v[c];
  for (int i = 0; i < 4; ++i) m.left[i] = row.left[i];
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 3; ++r) m.last_dc[p][r] = row.last_dc[p][r];
  return m;
}

void enc_dc_store(EncDcAbove& a, EncRowDc& row, int32_t mb_col, const EncMbDc& m, bool hand_on) {
  const size_t c = static_cast<size_t>(mb_col);
  a.y[2 * c] = m.above[0];
  a.y[2 * c + 1] = m.above[1];
  a.u[c] = m.above[2];
  a.v[c] = m.above[3];
  for (int i = 0; i < 4; ++i) row.left[i] = m.left[i];
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < 3; ++r) {
      row.last_dc[p][r] = m.last_dc[p][r];
      if (hand_on) row.handed_on[p][r] = m.last_dc[p][r];
    }
}

EncBlockResult enc_code_block(const ProbTables& pt, int32_t k, int32_t ref, const float* t,
                              int32_t q, float lambda, int32_t version, bool rd, float deadzone,
                              bool drop_vanishing, EncMbDc& m, int16_t* co) {
  const BlockDc b = block_dc(k, ref, q, m);
  const int32_t plane = b.plane, ctx = b.ctx, dc_factor = b.dc_factor, dc_limit = b.dc_limit;
  const int16_t pred = b.pred;
  const float ac_step = b.ac_step, dc_scale = b.dc_scale;
  const float x0 = t[0] / static_cast<float>(dc_factor);
  // std::lround: the value's magnitude stays far below 2^24, where truncation and the fraction
  // it leaves are exact.
  const int32_t truncated = static_cast<int32_t>(x0);
  const float frac = x0 - static_cast<float>(truncated);
  const int32_t nearest =
      frac >= 0.5f ? truncated + 1 : (frac <= -0.5f ? truncated - 1 : truncated);
  const int32_t rounded = std::clamp(nearest, -dc_limit, dc_limit);
  int32_t best_dc = rounded;
  float best = 1e30f;
  const int32_t toward_zero = rounded > 0 ? rounded - 1 : (rounded < 0 ? rounded + 1 : 0);
  for (int32_t level : {rounded, toward_zero, static_cast<int32_t>(pred)}) {
    if (!rd && level != rounded) break;
    if (level < -dc_limit || level > dc_limit || std::abs(level - pred) > 2114) continue;
    const float e = x0 - static_cast<float>(level);
    const float j = dc_scale * e * e + lambda * dc_bits(pt, plane, ctx, level - pred);
    if (j < best) {
      best = j;
      best_dc = level;
    }
  }
  co[0] = static_cast<int16_t>(best_dc);
  float ac_error = 0;  // of all AC left at zero
  // In AC steps and their squares, by raster position (whole rows at a time); the sums below
  // take them in zigzag order.
  float xr[64], squares[64];
  const float ac_factor = static_cast<float>(4 * kDequantAcBase[q]);
  for (int i = 0; i < 64; ++i) xr[i] = t[i] / ac_factor;
  for (int i = 0; i < 64; ++i) squares[i] = xr[i] * xr[i];
  for (int i = 1; i < 64; ++i) ac_error += squares[kZigzagToRaster[i]];
  float ac_bits = 0;
  if (rd) {
    ac_bits = enc_trellis_ac(pt, plane, t, q, best_dc - pred, lambda, co);
  } else {
    enc_quantize(t, q, 0.5f, deadzone, co);
    co[0] = static_cast<int16_t>(best_dc);
  }
  if (version <= 6) {
    // These streams transform a block by its highest coded index rather than one past it, so
    // a last coefficient at index 1, 3 or 10 would be ignored: drop it.
    bool dropped = false;
    for (;;) {
      int32_t end = 0;
      for (int32_t i = 1; i < 64; ++i)
        if (co[pt.scan_order[i] & 63] != 0) end = i;
      if (end != 1 && end != 3 && end != 10) break;
      co[pt.scan_order[end] & 63] = 0;
      dropped = true;
    }
    if (dropped) ac_bits = enc_ac_bits(pt, plane, co, best_dc - pred);
  }
  if (!rd) ac_bits = enc_ac_bits(pt, plane, co, best_dc - pred);
  float ac_kept = 0;
  for (int i = 1; i < 64; ++i) {
    // A zero level adds exactly +0 (e is x itself), and the sum is never -0: skip it.
    if (co[i] == 0) continue;
    const float x = xr[kZigzagToRaster[i]];
    const float e = x - static_cast<float>(co[i]);
    ac_kept += e * e - squares[kZigzagToRaster[i]];
  }
  EncBlockResult r;
  const float e0 = x0 - static_cast<float>(best_dc);
  r.error = dc_scale * e0 * e0 + ac_error + ac_kept;
  r.bits = dc_bits(pt, plane, ctx, best_dc - pred) + ac_bits;
  bool levels = best_dc != pred;
  for (int i = 1; i < 64 && !levels; ++i) levels = co[i] != 0;
  if (drop_vanishing && levels && residual_vanishes(co, q)) {
    // Levels that round away in the inverse transform buy nothing: the block goes empty, with
    // the error of its whole residual.
    best_dc = vanishing_dc(pred, q);
    for (int i = 0; i < 64; ++i) co[i] = 0;
    co[0] = static_cast<int16_t>(best_dc);
    ac_kept = 0;
    r.error = dc_scale * x0 * x0 + ac_error;
    r.bits = dc_bits(pt, plane, ctx, best_dc - pred) + empty_ac_bits(pt, plane, best_dc - pred);
  }
  // An empty block: the predicted DC and no AC.
  if (best_dc != pred || ac_kept < 0) {
    const EncBlockResult e = empty_block(pt, plane, ctx, x0, pred, dc_scale, ac_error);
    if (std::abs(static_cast<int32_t>(pred)) <= dc_limit &&
        e.error + lambda * e.bits < r.error + lambda * r.bits) {
      for (int i = 0; i < 64; ++i) co[i] = 0;
      co[0] = pred;
      r = e;
    }
  }
  r.error *= ac_step * ac_step;
  block_dc_done(b, ref, co[0]);
  return r;
}

EncBlockResult enc_code_dc_block(const ProbTables& pt, int32_t k, int32_t ref, float dc,
                                 float ac_energy, int32_t q, float lambda, bool drop_vanishing,
                                 EncMbDc& m, int16_t* co) {
  const BlockDc b = block_dc(k, ref, q, m);
  const int32_t plane = b.plane, ctx = b.ctx, dc_factor = b.dc_factor, dc_limit = b.dc_limit;
  const int16_t pred = b.pred;
  const float ac_step = b.ac_step, dc_scale = b.dc_scale;
  const float x0 = dc / static_cast<float>(dc_factor);
  const float r0 = std::clamp(std::floor(x0 + 0.5f), static_cast<float>(-dc_limit),
                              static_cast<float>(dc_limit));
  int32_t level = static_cast<int32_t>(r0);
  if (std::abs(level - pred) > 2114) level = pred;
  // The AC error in units of the AC step squared.
  const float ac_error = std::max(0.0f, ac_energy) / (16.0f * ac_step * ac_step);
  for (int i = 1; i < 64; ++i) co[i] = 0;
  co[0] = static_cast<int16_t>(level);
  EncBlockResult r;
  const float e0 = x0 - static_cast<float>(level);
  r.error = dc_scale * e0 * e0 + ac_error;
  r.bits = dc_bits(pt, plane, ctx, level - pred) + empty_ac_bits(pt, plane, level - pred);
  if (drop_vanishing && level != pred && dc_vanishes(level, q)) {
    // As enc_code_block: a DC that rounds away buys nothing.
    level = vanishing_dc(pred, q);
    co[0] = static_cast<int16_t>(level);
    r.error = dc_scale * x0 * x0 + ac_error;
    r.bits = dc_bits(pt, plane, ctx, level - pred) + empty_ac_bits(pt, plane, level - pred);
  }
  if (level != pred && std::abs(static_cast<int32_t>(pred)) <= dc_limit) {
    const EncBlockResult e = empty_block(pt, plane, ctx, x0, pred, dc_scale, ac_error);
    if (e.error + lambda * e.bits < r.error + lambda * r.bits) {
      co[0] = pred;
      r = e;
    }
  }
  r.error *= ac_step * ac_step;
  block_dc_done(b, ref, co[0]);
  return r;
}

EncBlockResult enc_code_block_fast(const ProbTables& pt, int32_t k, int32_t ref, const float* t,
                                   int32_t q, float lambda, int32_t version, float deadzone,
                                   bool drop_vanishing, EncMbDc& m, int16_t* co) {
  const BlockDc b = block_dc(k, ref, q, m);
  const int32_t plane = b.plane, ctx = b.ctx, dc_factor = b.dc_factor, dc_limit = b.dc_limit;
  const int16_t pred = b.pred;
  const float ac_step = b.ac_step, dc_scale = b.dc_scale;
  const int32_t nonzero = enc_quantize(t, q, 0.5f, deadzone, co);
  const int32_t ac_nonzero = nonzero - (co[0] != 0 ? 1 : 0);
  int32_t level = std::abs(co[0] - pred) > 2114 ? pred : co[0];
  co[0] = static_cast<int16_t>(level);
  int32_t units = 0;  // the AC levels' magnitudes in all, counted up to 3
  for (int i = 1; i < 64 && units < 3 && ac_nonzero > 0; ++i) units += std::abs(co[i]);
  if (version <= 6 && units != 0) {
    // As enc_code_block: a last coefficient at index 1, 3 or 10 would be ignored.
    for (;;) {
      int32_t end = 0;
      for (int32_t i = 1; i < 64; ++i)
        if (co[pt.scan_order[i] & 63] != 0) end = i;
      if (end != 1 && end != 3 && end != 10) break;
      co[pt.scan_order[end] & 63] = 0;
    }
    units = 0;
    for (int i = 1; i < 64 && units < 3; ++i) units += std::abs(co[i]);
  }
  // As enc_code_block: levels that round away in the inverse transform buy nothing.
  bool vanished = false;
  if (drop_vanishing && (level != pred || units != 0) &&
      (units == 0 ? dc_vanishes(level, q) : residual_vanishes(co, q))) {
    level = vanishing_dc(pred, q);
    for (int i = 0; i < 64; ++i) co[i] = 0;
    co[0] = static_cast<int16_t>(level);
    units = 0;
    vanished = true;
  }
  const float x0 = t[0] / static_cast<float>(dc_factor);
  EncBlockResult r;
  const float e0 = vanished ? x0 : x0 - static_cast<float>(level);
  r.error = dc_scale * e0 * e0;
  r.bits = dc_bits(pt, plane, ctx, level - pred);
  if (units == 0) r.bits += empty_ac_bits(pt, plane, level - pred);
  if ((level != pred || units != 0) && units <= 2 &&
      std::abs(static_cast<int32_t>(pred)) <= dc_limit) {
    // Few small levels: weigh the empty block against them with the errors both leave.
    float ac_error = 0, ac_kept = 0;
    if (units != 0) {
      r.bits += enc_ac_bits(pt, plane, co, level - pred);
      const float inv = 1.0f / static_cast<float>(4 * kDequantAcBase[q]);
      for (int i = 1; i < 64; ++i) {
        const float x = t[kZigzagToRaster[i]] * inv;
        ac_error += x * x;
        if (co[i] != 0) {
          const float e = x - static_cast<float>(co[i]);
          ac_kept += e * e - x * x;
        }
      }
    }
    r.error += ac_kept;
    // The AC error both leave is added after the comparison.
    const EncBlockResult e = empty_block(pt, plane, ctx, x0, pred, dc_scale, 0.0f);
    if (e.error + lambda * e.bits < r.error + lambda * r.bits) {
      for (int i = 0; i < 64; ++i) co[i] = 0;
      co[0] = pred;
      r = e;
    }
    r.error += ac_error;
  }
  r.error *= ac_step * ac_step;
  block_dc_done(b, ref, co[0]);
  return r;
}

}  // namespace qdx
