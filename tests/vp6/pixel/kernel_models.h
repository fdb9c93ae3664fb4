// Plain models of the reconstruction and postprocessing kernels, one rule per line and without
// the shortcuts of the kernels (no reduced transforms, no sliding sums, no tent lookup).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vp6/dequant.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_tables.h"
#include "vp6/records.h"

namespace qdx::model {

// A fixed seed repeats the same samples on every run, though std::uniform_int_distribution may
// give other values with another standard library.
inline constexpr uint32_t kSeed = 0x7E57u;

inline int32_t clamp8(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Odd function of v that rises to l at |v| = l and is back at 0 from |v| = 2l on: for l = 8, v =
// 12 gives 8 - |8 - 12| = 4 and v = -12 gives -4. With l = 0 it is 0 everywhere.
inline int32_t tent(int32_t v, int32_t l) {
  const int32_t m = std::max(0, l - std::abs(l - std::abs(v)));
  return v < 0 ? -m : m;
}

// Samples that reach the clamps, the flat tests and both branches of every filter: tiles of
// 4x4 samples (rows `stride` apart), each a base value with its own spread, and now and then
// a far-off value.
struct Samples {
  // The generator keeps its state between calls, so the samples of one fill depend on all draws
  // made before it.
  std::mt19937 rng{kSeed};
  int32_t uniform(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  }
  // Fills n bytes in rows of `stride`, which must be positive; n may end inside a row.
  void fill(uint8_t* p, size_t n, int32_t stride) {
    static constexpr int32_t kSpreads[] = {0, 0, 1, 1, 2, 3, 6, 20, 255};
    const size_t cols = size_t(stride), tiles_x = (cols + 3) / 4;
    // Counts one row more than the full ones, for a partial last row: n = 68 with stride 16 has 4
    // full rows and 4 bytes in row 4, which needs tile row 1, and (4 + 4) / 4 = 2 tile rows.
    const size_t tiles_y = (n / cols + 4) / 4;
    std::vector<std::array<int32_t, 2>> tiles(tiles_x * tiles_y);
    int32_t base = uniform(0, 255);
    for (auto& t : tiles) {
      if (uniform(0, 2) != 0) base = uniform(0, 255);  // else a tile like the one before
      t = {base, kSpreads[uniform(0, 8)]};
    }
    for (size_t i = 0; i < n; ++i) {
      const auto& t = tiles[(i / cols / 4) * tiles_x + (i % cols) / 4];
      // A spread of 255 often leaves the byte range, so the clamp below piles samples up on 0 and
      // 255.
      int32_t v = t[0] + uniform(-t[1], t[1]);
      if (uniform(0, 60) == 0) v = uniform(0, 1) * 255;
      p[i] = static_cast<uint8_t>(clamp8(v));
    }
  }
};

// Maps a zigzag position to its raster index, row x 8 + column: position 2 is raster 8, the first
// coefficient of row 1.
inline constexpr int kZigzagModel[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The product needs 64 bits, since 64277 x 40000 already exceeds int32_t. The shift rounds toward
// minus infinity: mul(46341, 1) is 0 but mul(46341, -1) is -1, so the sign of a term cannot be
// moved out of the call.
inline int32_t mul(int32_t c, int32_t x) { return static_cast<int32_t>((int64_t{c} * x) >> 16); }
// Wraps instead of saturating: 40000 becomes -25536.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// One 8-point inverse transform, frequencies in x and samples in y. Ck is cos(k x pi / 16) scaled
// by 65536, which the shift in mul() removes. Each mul() rounds by itself, so regrouping the sums,
// even where the algebra agrees, can change results.
inline void idct_1d(const int32_t x[8], int32_t y[8]) {
  constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080,
                    C7 = 12785;
  const int32_t A = mul(C1, x[1]) + mul(C7, x[7]), B = mul(C7, x[1]) - mul(C1, x[7]);
  const int32_t C = mul(C3, x[3]) + mul(C5, x[5]), D = mul(C3, x[5]) - mul(C5, x[3]);
  const int32_t Ad = mul(C4, A - C), Bd = mul(C4, B - D), Cd = A + C, Dd = B + D;
  const int32_t E = mul(C4, x[0] + x[4]), F = mul(C4, x[0] - x[4]);
  const int32_t G = mul(C2, x[2]) + mul(C6, x[6]), H = mul(C6, x[2]) - mul(C2, x[6]);
  const int32_t Ed = E - G, Gd = E + G, Add = F + Ad, Bdd = Bd - H, Fd = F - Ad, Hd = Bd + H;
  y[0] = Gd + Cd;
  y[1] = Add + Hd;
  y[2] = Add - Hd;
  y[3] = Ed + Dd;
  y[4] = Ed - Dd;
  y[5] = Fd + Bdd;
  y[6] = Fd - Bdd;
  y[7] = Gd - Cd;
}

// The full two-pass transform over the zigzag positions in `read` (all others taken as zero).
inline void idct_model(const int16_t* coeffs, const int16_t* dequant, const std::vector<int>& read,
                       int16_t* residual) {
  int16_t in[64] = {};
  // coeffs and dequant are indexed by zigzag position here, and the product wraps to 16 bits
  // before the first pass.
  for (int i : read) in[kZigzagModel[i]] = low16(int32_t{coeffs[i]} * dequant[i]);
  // Rows go first, then columns; both passes round, so the order affects the result. For a lone DC
  // product of 113 the row pass gives 79, the column pass 55, and (55 + 8) >> 4 = 3.
  for (int r = 0; r < 8; ++r) {
    int32_t x[8], y[8];
    for (int c = 0; c < 8; ++c) x[c] = in[8 * r + c];
    idct_1d(x, y);
    for (int c = 0; c < 8; ++c) in[8 * r + c] = low16(y[c]);
  }
  for (int c = 0; c < 8; ++c) {
    int32_t x[8], y[8];
    for (int r = 0; r < 8; ++r) x[r] = in[8 * r + c];
    idct_1d(x, y);
    for (int r = 0; r < 8; ++r) residual[8 * r + c] = low16((y[r] + 8) >> 4);
  }
}

inline void subpel_model(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride,
                         int32_t fx, int32_t fy, bool four, int32_t bank) {
  // The filter starts from the lower address, whichever pointer that is, and the fractions count
  // from there. The distance alone selects the direction: 1 is horizontal, stride vertical, stride
  // - 1 and stride + 1 both. Any other distance leaves `out` untouched.
  ptrdiff_t d = b - a;
  const uint8_t* s = a;
  if (d < 0) {
    s = b;
    d = -d;
  }
  auto taps = [&](int32_t f, int32_t t[4]) {
    if (four) {
      for (int i = 0; i < 4; ++i) t[i] = kBicubicTaps[bank][f][i];
    } else {
      t[0] = 0;
      // f counts eighths of a sample and the two weights add up to 128: f = 3 gives 80 and 48.
      t[1] = 128 - 16 * f;
      t[2] = 16 * f;
      t[3] = 0;
    }
  };
  // One application at p along step.
  auto filter = [&](const uint8_t* p, ptrdiff_t step, const int32_t t[4]) {
    // Only the four-tap sum is clamped, as it can leave the byte range; two non-negative weights
    // that add up to 128 cannot.
    if (four)
      return clamp8((t[0] * p[-step] + t[1] * p[0] + t[2] * p[step] + t[3] * p[2 * step] + 64) >>
                    7);
    return (t[1] * p[0] + t[2] * p[step] + 64) >> 7;
  };
  int32_t tx[4], ty[4];
  taps(fx, tx);
  taps(fy, ty);
  if (d == 1 || d == stride) {
    const int32_t* t = d == 1 ? tx : ty;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        out[8 * r + c] = static_cast<uint8_t>(filter(s + r * stride + c, d, t));
  } else if (d == stride - 1 || d == stride + 1) {
    // At distance stride - 1 the lower address is the upper right corner of the 2x2 square, so the
    // horizontal pass starts one sample to its left.
    const uint8_t* start = d == stride - 1 ? s - 1 : s;
    // The vertical four-tap filter reads one row above and two below, so 8 + 3 = 11 rows are
    // needed, from row -1; two taps need 8 + 1 = 9.
    const int first = four ? -1 : 0, rows = four ? 11 : 9;
    uint8_t mid[11 * 8];
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 8; ++c)
        mid[8 * r + c] = static_cast<uint8_t>(filter(start + (first + r) * stride + c, 1, tx));
    const uint8_t* row0 = mid - 8 * first;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        out[8 * r + c] = static_cast<uint8_t>(filter(row0 + 8 * r + c, 8, ty));
  }
}

// 12 lines across the edge before p; each line computed from the samples before the call.
inline void loop_filter_model(int32_t q, uint8_t* p, int32_t stride, bool vertical_edge) {
  // p is the first sample after the edge, and each line reads two samples before the edge and two
  // from p on. For 100, 100 | 104, 104 and a limit of at least 1, f = (100 - 104 + 12 + 4) >> 3 =
  // 1, giving 101 and 103.
  const int32_t l = kLoopFilterLimit[q];
  const ptrdiff_t along = vertical_edge ? 1 : stride, across_lines = vertical_edge ? stride : 1;
  int32_t before[12][4];
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 4; ++k) before[i][k] = p[i * across_lines + (k - 2) * along];
  for (int i = 0; i < 12; ++i) {
    const int32_t a = before[i][0], b = before[i][1], c = before[i][2], d = before[i][3];
    const int32_t f = tent((a - d + 3 * (c - b) + 4) >> 3, l);
    p[i * across_lines - along] = static_cast<uint8_t>(clamp8(b + f));
    p[i * across_lines] = static_cast<uint8_t>(clamp8(c - f));
  }
}

// Eight lines a, b | c, d starting at p (a is two samples before the edge).
inline void light_filter_model(uint8_t* a_first, ptrdiff_t along, ptrdiff_t across_lines,
                               int32_t l) {
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = a_first + i * across_lines;
    const int32_t a = p[0], b = p[along], c = p[2 * along], d = p[3 * along];
    // The outer samples enter the sum only when a side is not flat, and change only when both are.
    // For 104, 104 | 100, 100 with l = 8, g = (-12 + 4) >> 3 = -1 and g >> 1 is also -1, giving
    // 103, 103, 101, 101.
    int32_t s = 3 * (c - b);
    const bool flat = !(std::abs(b - a) > 1 || std::abs(d - c) > 1);
    if (!flat) s = s + a - d;
    const int32_t g = tent((s + 4) >> 3, l);
    p[along] = static_cast<uint8_t>(clamp8(b + g));
    p[2 * along] = static_cast<uint8_t>(clamp8(c - g));
    if (flat) {
      p[0] = static_cast<uint8_t>(clamp8(a + (g >> 1)));
      p[3 * along] = static_cast<uint8_t>(clamp8(d - (g >> 1)));
    }
  }
}

// The prediction of block k of the core's current macroblock, from the rules of the fetch with
// the models of the loop filter and the sub-sample predictor.
inline void fetch_model(const Vp6Core& core, int32_t k, uint8_t* out) {
  const BlockState& b = core.blocks[k];
  const int32_t x = b.mv.x, y = b.mv.y, sh = b.mv_shift, m = b.mv_mask;
  const uint8_t* r =
      (kModeReference[core.mb_mode] == 2 ? core.golden_base : core.previous_base) + b.offset;
  // The whole part rounds toward zero while the fraction stays a positive remainder. With a shift
  // of 3 and a mask of 7, x = -5 gives ix = 0 and fx = 3; the second pointer then lies one sample
  // to the left, and 3/8 from there is -5/8.
  const int32_t ix = x < 0 ? (x + m) >> sh : x >> sh;
  const int32_t iy = y < 0 ? (y + m) >> sh : y >> sh;
  const int32_t fx = x & m, fy = y & m;
  uint8_t scratch[16 * 12];
  const uint8_t* src = r + iy * b.ref_stride + ix;
  int32_t w = b.stride;
  if (core.profile != 0 && core.filtered_reference != 0) {
    const uint8_t* from = r + iy * b.ref_stride + ix - (2 * b.stride + 2);
    for (int32_t row = 0; row < 12; ++row)
      std::memcpy(scratch + 16 * row, from + row * b.ref_stride, 12);
    const int32_t q = core.quant->quantizer;
    // (-ix) & 7 is the distance from the block to the next multiple of 8: ix = 3 gives 5. At 0 no
    // edge is filtered. The second filter reads what the first wrote, so the order matters where
    // the edges cross.
    if (((-ix) & 7) != 0) loop_filter_model(q, scratch + 2 + ((-ix) & 7), 16, true);
    if (((-iy) & 7) != 0) loop_filter_model(q, scratch + (2 + ((-iy) & 7)) * 16, 16, false);
    // 34 is row 2, column 2 of the scratch area, leaving the two samples before and above that the
    // filters need.
    src = scratch + 34;
    w = 16;
  }
  // The second pointer lies one step away in the direction of the vector, on each axis that has a
  // fraction.
  ptrdiff_t d = 0;
  if (fx != 0) d += x > 0 ? 1 : -1;
  if (fy != 0) d += y > 0 ? w : -w;
  if (d == 0) {
    for (int32_t row = 0; row < 8; ++row) std::memcpy(out + 8 * row, src + row * w, 8);
    return;
  }
  bool four = false;
  int32_t bank = core.filter_selection;
  int32_t hf = fx, vf = fy;
  if (k < 4) {
    // Blocks 0 to 3 count fractions in quarters, so doubling gives the eighths that the taps use.
    hf = 2 * fx;
    vf = 2 * fy;
    if (core.profile == 0) {
      bank = 14;
    } else if (core.filter_mode == 2) {
      // The limit is in vector units, not whole samples: code 3 gives 16. Code 0 turns the length
      // test off.
      const int32_t limit = 1 << (core.max_vector_code + 1);
      if (core.max_vector_code != 0 && (std::abs(x) > limit || std::abs(y) > limit)) {
        four = false;
      } else if (core.variance_threshold == 0) {
        four = true;
      } else {
        // Variance of 16 samples, every second one in both directions: eight of 100 and eight of
        // 110 give t = 1680, sq = 176800 and (2828800 - 2822400) >> 8 = 25.
        uint32_t t = 0, sq = 0;
        for (int32_t row = 0; row < 8; row += 2)
          for (int32_t c = 0; c < 8; c += 2) {
            t += src[row * w + c];
            sq += uint32_t{src[row * w + c]} * src[row * w + c];
          }
        four = ((16 * sq - t * t) >> 8) >= static_cast<uint32_t>(core.variance_threshold);
      }
    } else {
      four = core.filter_mode == 1;
    }
  }
  subpel_model(src, src + d, out, w, hf, vf, four, bank);
}

struct LineResult {
  int32_t sl, sr;
  bool smooth;
  int32_t out[8];  // P(-4) .. P(3)
};

// Lines the model smoothed and lines it did not, so that the test can see both were reached.
inline int64_t g_smoothed = 0, g_not_smoothed = 0;

// P(i) is line[i + 5].
inline LineResult strong_line_model(const int32_t* line, int32_t t, int32_t f, int32_t l) {
  // Positions past either end repeat the end sample, so the seven-sample window also works at
  // P(-4) and P(3).
  auto P = [&](int32_t i) { return line[std::clamp(i, -5, 4) + 5]; };
  LineResult r{};
  r.sl = std::min(255, std::abs(P(-4) - P(-5)) + std::abs(P(-3) - P(-4)) + std::abs(P(-2) - P(-3)) +
                           std::abs(P(-1) - P(-2)));
  r.sr = std::min(255, std::abs(P(1) - P(0)) + std::abs(P(2) - P(1)) + std::abs(P(3) - P(2)) +
                           std::abs(P(4) - P(3)));
  // All three comparisons are strict: a sum equal to t already prevents smoothing. The step across
  // the edge is in neither sum and has its own limit f.
  r.smooth = r.sl < t && r.sr < t && std::abs(P(0) - P(-1)) < f;
  ++(r.smooth ? g_smoothed : g_not_smoothed);
  for (int32_t k = -4; k <= 3; ++k) {
    if (r.smooth) {
      r.out[k + 4] =
          (P(k - 3) + P(k - 2) + P(k - 1) + 2 * P(k) + P(k + 1) + P(k + 2) + P(k + 3) + 4) >> 3;
    } else {
      r.out[k + 4] = P(k);
    }
  }
  if (!r.smooth) {
    // For 100 | 125 with flat sides and l = 15, g = (75 + 100 - 125 + 4) >> 3 = 6, giving 106 and
    // 119.
    const int32_t g = tent((3 * (P(0) - P(-1)) + P(-2) - P(1) + 4) >> 3, l);
    r.out[3] = clamp8(P(-1) + g);
    r.out[4] = clamp8(P(0) - g);
  }
  return r;
}

// The edge above strip d (src and dst at its first row) and the vertical edges of strip d - 1.
inline void deblock_strip_model(const uint8_t* src, uint8_t* dst, ptrdiff_t stride, int32_t blocks,
                                int32_t* above, int32_t q) {
  // `above` must hold 2 x blocks entries, the strip above the edge first. Sums are added to what
  // is there, so the caller sets the starting values.
  const int32_t f = kEdgeLimit[q], t = (3 * f) >> 2, l = kDeblockLimit[q];
  int32_t* below = above + blocks;
  int32_t line[10];
  for (int32_t k = 0; k < blocks; ++k) {
    for (int32_t c = 8 * k; c < 8 * k + 8; ++c) {
      for (int32_t i = -5; i <= 4; ++i) line[i + 5] = src[i * stride + c];
      const LineResult r = strong_line_model(line, t, f, l);
      // All eight samples are written even without smoothing, which carries the source over into
      // dst.
      for (int32_t i = -4; i <= 3; ++i) dst[i * stride + c] = static_cast<uint8_t>(r.out[i + 4]);
      above[k] += r.sl;
      below[k] += r.sr;
    }
    if (k == 0) continue;
    // This edge is filtered in place in dst, after the horizontal edges of blocks k - 1 and k,
    // whose output it reads in rows -4 to -1. Rows -8 to -5 must be in dst before the call.
    for (int32_t row = -8; row <= -1; ++row) {
      uint8_t* p = dst + row * stride + 8 * k;
      for (int32_t i = -5; i <= 4; ++i) line[i + 5] = p[i];
      const LineResult r = strong_line_model(line, t, f, l);
      for (int32_t i = -4; i <= 3; ++i) p[i] = static_cast<uint8_t>(r.out[i + 4]);
      above[k - 1] += r.sl;
      above[k] += r.sr;
    }
  }
}

inline void last_strip_model(const uint8_t* src, uint8_t* dst, ptrdiff_t stride, int32_t blocks,
                             int32_t q) {
  // The threshold grows with the square of f here: f = 25 gives 1875 >> 5 = 58, where the other
  // strips use 18.
  const int32_t f = kEdgeLimit[q], t = (3 * f * f) >> 5, l = kDeblockLimit[q];
  int32_t line[10];
  for (int32_t k = 1; k < blocks; ++k) {
    for (int32_t row = 0; row < 8; ++row) {
      // Lines come from src, so the output of one edge never feeds the next.
      for (int32_t i = -5; i <= 4; ++i) line[i + 5] = src[row * stride + 8 * k + i];
      const LineResult r = strong_line_model(line, t, f, l);
      uint8_t* p = dst + row * stride + 8 * k;
      if (r.smooth) {
        for (int32_t i = -4; i <= 3; ++i) p[i] = static_cast<uint8_t>(r.out[i + 4]);
      } else {
        p[-1] = static_cast<uint8_t>(r.out[3]);
        p[0] = static_cast<uint8_t>(r.out[4]);
      }
    }
  }
}

// One pass in place over the 8x8 block at blk.
inline void dering_model(uint8_t* blk, ptrdiff_t stride, int32_t q, bool strong) {
  const int32_t m = kDeringModifier[q], n = kDeringNegative[q];
  const int32_t cap = std::min(3 * m, strong ? 32 : 24);
  // With m = 9, a difference of 10 weighs 41 - 10 = 31, capped to 27, in a strong pass, and 41 -
  // 20 = 21 in a weak one. Above m + 96 the weight is n, which, when negative, pushes the sample
  // away from that neighbour.
  auto weight = [&](int32_t nb, int32_t p) {
    int32_t e = std::abs(nb - p);
    if (!strong) e = std::min(255, 2 * e);
    if (e > m + 96) return n;
    return std::min(std::max(0, m + 32 - e), cap);
  };
  auto at = [&](int32_t r, int32_t c) -> uint8_t& { return blk[r * stride + c]; };
  // All weights are taken before any sample changes; computed row by row, wu would see the
  // rewritten row above. The block needs a readable sample on all four sides.
  int32_t wu[8][8], wd[8][8], wl[8][8], wr[8][8];
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t p = at(r, c);
      wu[r][c] = weight(at(r - 1, c), p);
      wd[r][c] = weight(at(r + 1, c), p);
      wl[r][c] = weight(at(r, c - 1), p);
      wr[r][c] = weight(at(r, c + 1), p);
    }
  }
  for (int32_t r = 0; r < 8; ++r) {
    // The new row is held back until it is complete, so left and right neighbours are old values
    // and only the row above is new.
    int32_t row[8];
    for (int32_t c = 0; c < 8; ++c) {
      // The centre takes what is left of 128, which keeps flat areas unchanged: four weights of 32
      // leave 0, four of -12 leave 176.
      const int32_t centre = 128 - wu[r][c] - wd[r][c] - wl[r][c] - wr[r][c];
      row[c] = clamp8((wu[r][c] * at(r - 1, c) + wd[r][c] * at(r + 1, c) + wl[r][c] * at(r, c - 1) +
                       wr[r][c] * at(r, c + 1) + centre * at(r, c) + 64) >>
                      7);
    }
    for (int32_t c = 0; c < 8; ++c) at(r, c) = static_cast<uint8_t>(row[c]);
  }
}

}  // namespace qdx::model
