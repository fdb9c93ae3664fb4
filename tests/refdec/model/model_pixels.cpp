// Inverse transforms, prediction fetch, sub-sample filters and the reference loop filter.
#include <cstdlib>

#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"

namespace refdec {

namespace {

// Cosines of k * pi / 16 for k = 1 to 7, scaled by 65536.
const int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;

// The product can pass 32 bits, so it is formed in 64. The shift rounds downwards, so M(C4, -1) is
// -1 and not 0.
int32_t M(int32_t c, int32_t x) {
  int64_t p = int64_t(c) * x;
  return static_cast<int32_t>(p >> 16);
}

// A to D combine the odd inputs and E to H the even ones. The outputs are sums and differences of
// the two halves, as in y[0] and y[7]. The truncation inside each M makes the grouping of terms
// part of the result.
void idct_1d(const int32_t* x, int32_t* y) {
  int32_t A = M(C1, x[1]) + M(C7, x[7]);
  int32_t B = M(C7, x[1]) - M(C1, x[7]);
  int32_t C = M(C3, x[3]) + M(C5, x[5]);
  int32_t D = M(C3, x[5]) - M(C5, x[3]);
  int32_t Ad = M(C4, A - C);
  int32_t Bd = M(C4, B - D);
  int32_t Cd = A + C;
  int32_t Dd = B + D;
  int32_t E = M(C4, x[0] + x[4]);
  int32_t F = M(C4, x[0] - x[4]);
  int32_t G = M(C2, x[2]) + M(C6, x[6]);
  int32_t H = M(C6, x[2]) - M(C2, x[6]);
  int32_t Ed = E - G, Gd = E + G, Add = F + Ad, Bdd = Bd - H, Fd = F - Ad, Hd = Bd + H;
  y[0] = Gd + Cd;
  y[1] = Add + Hd;
  y[2] = Add - Hd;
  y[3] = Ed + Dd;
  y[4] = Ed - Dd;
  y[5] = Fd + Bdd;
  y[6] = Fd - Bdd;
  y[7] = Gd - Cd;
}

// The two passes over the coefficients at the zigzag positions listed in `read`.
bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }

// Coefficients and factors are indexed by scan position, and kZigzag moves each product to its
// place in the block. Positions not marked in read count as zero. Rows are transformed before
// columns, and since both passes truncate, swapping them could change the result.
void idct_two_pass(const int16_t* coeffs, const int32_t* dequant, const bool* read,
                   int32_t* residual, bool* overflow) {
  int32_t block[64] = {};
  for (int32_t i = 0; i < 64; ++i)
    if (read[i]) {
      int32_t prod = int32_t(coeffs[i]) * dequant[i];
      if (!fits16(prod)) *overflow = true;
      block[kZigzag[i]] = wrap16(prod);
    }
  for (int32_t r = 0; r < 8; ++r) {
    int32_t y[8];
    idct_1d(block + 8 * r, y);
    for (int32_t c = 0; c < 8; ++c) {
      if (!fits16(y[c])) *overflow = true;
      block[8 * r + c] = wrap16(y[c]);
    }
  }
  for (int32_t c = 0; c < 8; ++c) {
    int32_t x[8], y[8];
    for (int32_t r = 0; r < 8; ++r) x[r] = block[8 * r + c];
    idct_1d(x, y);
    // Rounds the sixteenths away: 24 gives 2 and 23 gives 1.
    for (int32_t r = 0; r < 8; ++r) residual[8 * r + c] = wrap16((y[r] + 8) >> 4);
  }
}

}  // namespace

// The class selects how many scan positions take part: the first alone up to class 1, three up to
// class 3, sixteen up to class 10, and otherwise all 64.
void model_inverse_transform(int16_t* coeffs, const int32_t* dequant, int32_t cls,
                             int32_t* residual, bool* overflow) {
  bool read[64] = {};
  int32_t clear_upto;  // positions 0 .. clear_upto - 1 are cleared
  if (cls <= 1) {
    if (coeffs[0] == 0) {
      for (int32_t i = 0; i < 64; ++i) residual[i] = 0;
    } else {
      // With only the first coefficient every sample gets the same value. A coefficient of 10 and
      // a factor of 40 give (400 + 15) >> 5 = 12.
      int32_t p = int32_t(coeffs[0]) * dequant[0];
      if (!fits16((p + 15) >> 5)) *overflow = true;
      for (int32_t i = 0; i < 64; ++i) residual[i] = wrap16((p + 15) >> 5);
    }
    coeffs[0] = 0;
    return;
  }
  if (cls <= 3) {
    for (int32_t i = 0; i <= 2; ++i) read[i] = true;
    clear_upto = 4;
  } else if (cls <= 10) {
    static const int32_t kRead10[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 18, 24};
    for (int32_t i : kRead10) read[i] = true;
    clear_upto = 12;
  } else {
    for (bool& r : read) r = true;
    clear_upto = 64;
  }
  idct_two_pass(coeffs, dequant, read, residual, overflow);
  for (int32_t i = 0; i < clear_upto; ++i) coeffs[i] = 0;
}

// Reads outside a frame are recorded by Frame::get, while a read outside the filtered copy ends
// the program.
int32_t Source::at(ptrdiff_t pos) const {
  if (frame != nullptr) return frame->get(pos);
  if (pos < 0 || pos >= buf_len) std::abort();
  return buf[pos];
}

namespace {

// One filter application at `pos` along `step`.
int32_t filter_at(const Source& s, ptrdiff_t pos, ptrdiff_t step, int32_t f, bool bicubic,
                  int32_t bank) {
  // The four taps cover one sample before pos and two after it. The clamp holds sums outside the
  // byte range.
  if (bicubic) {
    const int32_t* t = kBicubicTaps[bank][f];
    int32_t sum = t[0] * s.at(pos - step) + t[1] * s.at(pos) + t[2] * s.at(pos + step) +
                  t[3] * s.at(pos + 2 * step) + 64;
    return clamp255(sum >> 7);
  }
  // The weights add up to 128 and 64 rounds. With f = 4, samples 10 and 21 give 2048 >> 7 = 16. No
  // clamp is needed, as the result lies between the two samples.
  int32_t sum = (128 - 16 * f) * s.at(pos) + 16 * f * s.at(pos + step) + 64;
  return sum >> 7;
}

}  // namespace

// The distance between a and b tells the direction: 1 is horizontal, stride is vertical, and
// stride - 1 or stride + 1 is diagonal and takes both passes.
void model_subpel(const Source& s, ptrdiff_t a, ptrdiff_t b, int32_t stride, int32_t fx, int32_t fy,
                  bool bicubic, int32_t bank, uint8_t* out) {
  ptrdiff_t d = b - a;
  ptrdiff_t start = a;
  // The fractions count forward from the lower address, so filtering must start there whichever
  // way the vector points.
  if (d < 0) {
    start = b;
    d = -d;
  }
  if (d == 1 || d == stride) {
    ptrdiff_t step = d == 1 ? 1 : stride;
    int32_t f = d == 1 ? fx : fy;
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c)
        out[8 * r + c] = static_cast<uint8_t>(
            filter_at(s, start + r * ptrdiff_t(stride) + c, step, f, bicubic, bank));
    return;
  }
  if (d != stride - 1 && d != stride + 1) return;
  // At distance stride - 1 the lower address is the top right corner of the sample square, so one
  // step left gives the top left.
  ptrdiff_t s2 = d == stride - 1 ? start - 1 : start;
  // Horizontal pass into bytes, rows -1..9 (four-tap) or 0..8 (two-tap), then vertical.
  int32_t mid[11][8];
  int32_t first = bicubic ? -1 : 0;
  int32_t rows = bicubic ? 11 : 9;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t c = 0; c < 8; ++c)
      mid[i][c] = filter_at(s, s2 + (first + i) * ptrdiff_t(stride) + c, 1, fx, bicubic, bank);
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) {
      int32_t v;
      // With four taps, row -1 sits at index 0, so row 7 has base 8 and reads up to index 10, the
      // last of the 11 rows.
      int32_t base = r - first;  // index of intermediate row r
      if (bicubic) {
        const int32_t* t = kBicubicTaps[bank][fy];
        int32_t sum = t[0] * mid[base - 1][c] + t[1] * mid[base][c] + t[2] * mid[base + 1][c] +
                      t[3] * mid[base + 2][c] + 64;
        v = clamp255(sum >> 7);
      } else {
        v = ((128 - 16 * fy) * mid[base][c] + 16 * fy * mid[base + 1][c] + 64) >> 7;
      }
      out[8 * r + c] = static_cast<uint8_t>(v);
    }
}

// Smooths the edge between s[-step_across] and s[0] on 12 lines, the full extent of the scratch
// area. For samples 100, 100, 108, 108 v is 20 >> 3 = 2, and the middle pair becomes 102 and 106
// when the limit is at least 2.
void model_loop_filter(int32_t q, uint8_t* p, int32_t step_along, int32_t step_across) {
  const int32_t L = kLoopFilterLimit[q];
  for (int32_t line = 0; line < 12; ++line) {
    uint8_t* s = p + line * step_along;
    int32_t a = s[-2 * step_across], b = s[-step_across], c = s[0], d = s[step_across];
    int32_t v = (a - d + 3 * (c - b) + 4) >> 3;
    int32_t av = std::abs(v);
    // The correction grows with av up to L, then shrinks to nothing at 2L, which leaves strong
    // edges alone. With L = 10, 4 stays 4, 14 becomes 6 and 20 becomes 0.
    int32_t mag = L - std::abs(L - av);
    if (mag < 0) mag = 0;
    int32_t f = v < 0 ? -mag : mag;
    s[-step_across] = static_cast<uint8_t>(clamp255(b + f));
    s[0] = static_cast<uint8_t>(clamp255(c - f));
  }
}

void model_predict_block(Model& m, int32_t k, size_t offset, int32_t stride, uint8_t* pred) {
  Frame& ref = mode_ref(m.mb_mode) == 2 ? m.golden : m.previous;
  const int32_t s = k < 4 ? 2 : 3;
  const int32_t mask = k < 4 ? 3 : 7;
  const int32_t x = m.block_mv[k].x, y = m.block_mv[k].y;
  // Whole steps round towards zero, while the fraction is taken from the low bits. For luma x =
  // -3, ix is 0 and fx is 1; the filter then starts one sample to the left, at -1 + 1/4 = -3/4.
  const int32_t ix = x < 0 ? (x + mask) >> s : x >> s;
  const int32_t iy = y < 0 ? (y + mask) >> s : y >> s;
  const int32_t fx = x & mask, fy = y & mask;
  const ptrdiff_t R = static_cast<ptrdiff_t>(offset);

  uint8_t scratch[12 * 16] = {};
  Source src;
  ptrdiff_t S;
  int32_t W;
  if (m.profile != 0 && m.filtered_reference != 0) {
    // Takes two extra samples on every side of the 8x8 block, enough for the four-tap filter. The
    // loop filter then changes this copy and not the reference frame.
    ptrdiff_t from = R + ptrdiff_t(iy) * stride + ix - (2 * stride + 2);
    for (int32_t r = 0; r < 12; ++r)
      for (int32_t c = 0; c < 12; ++c)
        scratch[16 * r + c] = static_cast<uint8_t>(ref.get(from + ptrdiff_t(r) * stride + c));
    // Distance to the next multiple of 8 in the reference: ix = 3 gives 5, so the edge lies at
    // scratch column 7. Zero means that the block starts on an edge, and nothing is filtered.
    int32_t e = (-ix) & 7;
    if (e != 0) model_loop_filter(m.quantizer, scratch + 2 + e, 16, 1);
    int32_t f = (-iy) & 7;
    if (f != 0) model_loop_filter(m.quantizer, scratch + (2 + f) * 16, 1, 16);
    src.buf = scratch;
    src.buf_len = sizeof scratch;
    S = 34;
    W = 16;
  } else {
    src.frame = &ref;
    S = R + ptrdiff_t(iy) * stride + ix;
    W = stride;
  }
  ptrdiff_t d = 0;
  // Points to the neighbour in the direction of the vector; model_subpel later recovers the
  // direction from this difference.
  if (fx != 0) d += x > 0 ? 1 : -1;
  if (fy != 0) d += y > 0 ? W : -W;
  if (d == 0) {
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c)
        pred[8 * r + c] = static_cast<uint8_t>(src.at(S + ptrdiff_t(r) * W + c));
    return;
  }
  int32_t hf, vf;
  bool bicubic = false;
  int32_t bank = m.filter_selection;
  if (k >= 4) {
    hf = fx;
    vf = fy;
  } else {
    // Luma fractions are quarters, and doubling turns them into the eighths that the filters
    // expect. Chroma fractions are eighths already, and chroma uses two taps in every mode.
    hf = 2 * fx;
    vf = 2 * fy;
    if (m.profile == 0) {
      bicubic = false;
      bank = 14;
    } else if (m.filter_mode == 2) {
      // The limit is in quarter samples: code 2 gives 8, or two whole samples. Longer vectors fall
      // back to two taps, and code 0 turns the test off.
      int32_t limit = 1 << (m.max_vector_code + 1);
      if (m.max_vector_code != 0 && (std::abs(x) > limit || std::abs(y) > limit)) {
        bicubic = false;
      } else if (m.variance_threshold == 0) {
        bicubic = true;
      } else {
        uint32_t T = 0, Q = 0;
        for (int32_t r = 0; r < 8; r += 2)
          for (int32_t c = 0; c < 8; c += 2) {
            uint32_t v = static_cast<uint32_t>(src.at(S + ptrdiff_t(r) * W + c));
            T += v;
            Q += v * v;
          }
        // Variance of 16 samples, taken from every second row and column. Eight of 100 and eight
        // of 104 give T = 1632 and Q = 166528, so the result is 1024 >> 8 = 4. Flat blocks below
        // the threshold use two taps.
        uint32_t var = (16u * Q - T * T) >> 8;
        bicubic = var >= static_cast<uint32_t>(m.variance_threshold);
      }
    } else {
      bicubic = m.filter_mode == 1;
    }
  }
  model_subpel(src, S, S + d, W, hf, vf, bicubic, bank, pred);
}

}  // namespace refdec
