// Plain models of the reconstruction and postprocessing kernels, one rule per line and without
// the shortcuts of the kernels (no reduced transforms, no sliding sums, no tent lookup), checked
// against the table of every CPU level on seeded random inputs that reach every branch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "vp6/dequant.h"
#include "vp6/frame_buffer.h"
#include "vp6/pixel/deblock.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/postproc_state.h"
#include "vp6/pixel/postproc_tables.h"
#include "vp6/predict_fetch.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// Each model writes out a kernel's arithmetic in plain integer code, and each test runs model and
// kernel on the same random input and compares the results. cpu_levels and ops_for supply one
// kernel table per CPU level. The models build on each other: the fetch model calls those of the
// loop filter and the sub-sample predictor, and both strong deblocking models share one line
// model. Some tests also count the cases they reached, so that a change to the inputs cannot
// quietly leave a branch untested.
constexpr uint32_t kSeed = 0x7E57u;

// ---- the tables of each CPU level --------------------------------------------------------

std::vector<unsigned> cpu_levels() {
  const unsigned have = pixel_cpu_flags();
  std::vector<unsigned> levels{kPixelCpuC};
  unsigned acc = 0;
  for (unsigned bit : {unsigned{kPixelCpuSse2}, unsigned{kPixelCpuAvx2}}) {
    // Levels are cumulative, so the first missing bit ends the list: a CPU with both bits gives C,
    // SSE2, and SSE2 with AVX2, never AVX2 alone.
    if (!(have & bit)) break;
    acc |= bit;
    levels.push_back(acc);
  }
  return levels;
}

const PixelOps& ops_for(unsigned level) {
  // Tables are filled on first use and live until the program ends, so the returned reference
  // stays valid. The low two bits of the level pick the slot.
  static PixelOps tables[4];
  static std::once_flag once[4];
  const unsigned i = level & 3u;
  std::call_once(once[i], [&] { pixel_ops_fill(tables[i], level); });
  return tables[i];
}

// ---- shared helpers of the models --------------------------------------------------------

int32_t clamp8(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The correction grows with |v| up to l, then falls back to zero at 2 * l, so a large step is
// taken for picture content and left alone. With l = 10, v = 4 gives 4, v = -14 gives -6 and v =
// 25 gives 0.
int32_t tent(int32_t v, int32_t l) {
  const int32_t m = std::max(0, l - std::abs(l - std::abs(v)));
  return v < 0 ? -m : m;
}

// Samples that reach the clamps, the flat tests and both branches of every filter: tiles of
// 4x4 samples (rows `stride` apart), each a base value with its own spread, and now and then
// a far-off value.
struct Samples {
  // Every test makes its own Samples and so starts from the same seed, whatever ran before it.
  // Within a test the sequence runs on, so each CPU level sees different inputs.
  std::mt19937 rng{kSeed};
  int32_t uniform(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  }
  void fill(uint8_t* p, size_t n, int32_t stride) {
    static constexpr int32_t kSpreads[] = {0, 0, 1, 1, 2, 3, 6, 20, 255};
    const size_t cols = size_t(stride), tiles_x = (cols + 3) / 4;
    // Counts a last, incomplete row of samples as well: 50 samples at stride 24 are 2 full rows
    // and a part, and (2 + 4) / 4 gives the one row of tiles they need.
    const size_t tiles_y = (n / cols + 4) / 4;
    std::vector<std::array<int32_t, 2>> tiles(tiles_x * tiles_y);
    int32_t base = uniform(0, 255);
    for (auto& t : tiles) {
      if (uniform(0, 2) != 0) base = uniform(0, 255);  // else a tile like the one before
      t = {base, kSpreads[uniform(0, 8)]};
    }
    for (size_t i = 0; i < n; ++i) {
      // Sample row and column, each divided by 4, pick the tile.
      const auto& t = tiles[(i / cols / 4) * tiles_x + (i % cols) / 4];
      int32_t v = t[0] + uniform(-t[1], t[1]);
      if (uniform(0, 60) == 0) v = uniform(0, 1) * 255;
      p[i] = static_cast<uint8_t>(clamp8(v));
    }
  }
};

// ---- inverse transform -------------------------------------------------------------------

constexpr int kZigzagModel[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The product needs 64 bits, since 64277 * x passes the 32-bit range once x is above about 33400.
// The shift rounds down, not towards zero: mul(46341, -1) is -1.
int32_t mul(int32_t c, int32_t x) { return static_cast<int32_t>((int64_t{c} * x) >> 16); }
// Keeps the low 16 bits and wraps as a 16-bit register does: 40000 becomes -25536.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

void idct_1d(const int32_t x[8], int32_t y[8]) {
  constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080,
                    C7 = 12785;
  // Inputs 1, 3, 5 and 7 feed A to D, inputs 0, 2, 4 and 6 feed E to H, and the outputs are sums
  // and differences of the two halves. Each product is cut to an integer at once, so regrouping
  // the terms, though equal on paper, can change the last bit. With only x[0] = 64 set, all eight
  // outputs are 45.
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
void idct_model(const int16_t* coeffs, const int16_t* dequant, const std::vector<int>& read,
                int16_t* residual) {
  int16_t in[64] = {};
  // Coefficients and dequantisers are both indexed by zigzag position, and the table turns that
  // into a place in the block: position 2 goes to 8, the start of the second row.
  for (int i : read) in[kZigzagModel[i]] = low16(int32_t{coeffs[i]} * dequant[i]);
  for (int r = 0; r < 8; ++r) {
    int32_t x[8], y[8];
    for (int c = 0; c < 8; ++c) x[c] = in[8 * r + c];
    idct_1d(x, y);
    for (int c = 0; c < 8; ++c) in[8 * r + c] = low16(y[c]);
  }
  // Columns come after rows, and only this pass rounds away the 4 fraction bits. The order matters
  // because the first pass has already dropped its fractions.
  for (int c = 0; c < 8; ++c) {
    int32_t x[8], y[8];
    for (int r = 0; r < 8; ++r) x[r] = in[8 * r + c];
    idct_1d(x, y);
    for (int r = 0; r < 8; ++r) residual[8 * r + c] = low16((y[r] + 8) >> 4);
  }
}

// What one class entry of the inverse transform may look at and what it must leave behind. The two
// sets are not the same, so the test checks them separately.
struct Variant {
  // The residual is then one rounded product repeated 64 times, not the output of idct_model.
  bool dc_only;
  std::vector<int> read;  // zigzag positions the variant reads
  int cleared;            // positions 0 .. cleared - 1 are zero afterwards
};

Variant variant_of_class(int n) {
  if (n <= 1) return {true, {0}, 1};
  if (n <= 3) return {false, {0, 1, 2}, 4};
  // These 16 positions are the upper left 4x4 coefficients of the block. Clearing runs over
  // positions 0 to 11 instead: position 10, the start of the fifth row, is cleared without being
  // read, while 12, 13, 17, 18 and 24 are read and stay as they were.
  if (n <= 10) return {false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 18, 24}, 12};
  std::vector<int> all(64);
  for (int i = 0; i < 64; ++i) all[size_t(i)] = i;
  return {false, all, 64};
}

// Every class entry reads exactly its positions (a coefficient beyond them is ignored) and
// clears exactly its own; inputs stay where every intermediate fits in 16 bits.
TEST(KernelModels, InverseTransformEveryClass) {
  Samples s;
  for (unsigned level : cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 3000; ++trial) {
      const int n = trial % kIdctEntries;
      alignas(16) int16_t coeffs[64], dequant[64], residual[64], want[64];
      dequant[0] = static_cast<int16_t>(s.uniform(1, 188));
      const auto ac = static_cast<int16_t>(s.uniform(1, 376));
      for (int i = 1; i < 64; ++i) dequant[i] = ac;
      const bool sparse = s.uniform(0, 1) == 0;
      // Sparse blocks have few but large coefficients, dense ones many small ones, which keeps the
      // sums within range. The division below truncates, so the product never exceeds the bound:
      // 4000 with a dequantiser of 376 gives 10, a product of 3760.
      const int32_t bound = sparse ? 4000 : 250;  // product bound per coefficient
      for (int i = 0; i < 64; ++i) {
        const bool set = sparse ? s.uniform(0, 15) == 0 : s.uniform(0, 1) == 0;
        coeffs[i] = static_cast<int16_t>(set ? s.uniform(-bound, bound) / dequant[i] : 0);
      }
      if (trial % 7 == 0) coeffs[0] = 0;
      const Variant v = variant_of_class(n);
      if (v.dc_only) {
        // With a product of 100, (100 + 15) >> 5 makes every residual 3.
        const int32_t p = int32_t{coeffs[0]} * dequant[0];
        for (int16_t& r : want) r = coeffs[0] == 0 ? 0 : low16((p + 15) >> 5);
      } else {
        idct_model(coeffs, dequant, v.read, want);
      }
      // The kernel clears coefficients in place, so the expected remainder is copied before the
      // call.
      int16_t left[64];
      std::memcpy(left, coeffs, sizeof left);
      for (int i = 0; i < v.cleared; ++i) left[i] = 0;

      ops.inverse_transform[n](coeffs, dequant, residual);
      SCOPED_TRACE(::testing::Message() << "level " << level << " class " << n << " trial "
                                        << trial << " seed " << kSeed);
      ASSERT_EQ(0, std::memcmp(residual, want, sizeof want));
      ASSERT_EQ(0, std::memcmp(coeffs, left, sizeof left));
    }
  }
}

// ---- sub-sample prediction ---------------------------------------------------------------

void subpel_model(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride, int32_t fx,
                  int32_t fy, bool four, int32_t bank) {
  // Only the distance between the two pointers decides the direction, and filtering starts from
  // the lower address. Swapping a and b therefore gives the same output: the fraction counts from
  // the lower sample towards the higher one.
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
      // Fractions are in eighths and the taps sum to 128: f = 2 gives 96 and 32.
      t[0] = 0;
      t[1] = 128 - 16 * f;
      t[2] = 16 * f;
      t[3] = 0;
    }
  };
  // One application at p along step.
  auto filter = [&](const uint8_t* p, ptrdiff_t step, const int32_t t[4]) {
    if (four)
      return clamp8((t[0] * p[-step] + t[1] * p[0] + t[2] * p[step] + t[3] * p[2 * step] + 64) >>
                    7);
    // A weighted mean of two bytes with weights from 0 to 128 stays within a byte, so only the
    // four-tap branch clamps.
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
    // At stride - 1 the lower address is the upper right corner of the 2x2 neighbourhood. One step
    // back gives the upper left corner, from which both passes then run right and down.
    const uint8_t* start = d == stride - 1 ? s - 1 : s;
    // The vertical four-tap pass reads one row above and two below each output row, so 8 rows need
    // 11, starting at row -1. Two taps need 9, starting at row 0.
    const int first = four ? -1 : 0, rows = four ? 11 : 9;
    uint8_t mid[11 * 8];
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 8; ++c)
        mid[8 * r + c] = static_cast<uint8_t>(filter(start + (first + r) * stride + c, 1, tx));
    // Points at the intermediate row that belongs to output row 0, which is the second one stored
    // for four taps. The first pass has been rounded to bytes by now, so running the passes in the
    // other order could give other values.
    const uint8_t* row0 = mid - 8 * first;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        out[8 * r + c] = static_cast<uint8_t>(filter(row0 + 8 * r + c, 8, ty));
  }
}

// Every bank and fraction pair, both filters, every direction of B from A (and one distance
// that no case serves), on a frame-like stride and on the 16-byte stride of the filtered copy.
TEST(KernelModels, PredictSubpelEveryBankFractionAndDirection) {
  Samples s;
  for (unsigned level : cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (const int32_t stride : {16, 72}) {
      std::vector<uint8_t> src(size_t(stride) * 24);
      // Row 8, column 4 leaves room for the taps in every direction. At stride 16 the model reads
      // columns 2 to 13 at the widest, so it never crosses into the next row.
      const uint8_t* a = src.data() + 8 * stride + 4;
      for (int32_t bank = 0; bank < kFilterBanks; ++bank) {
        s.fill(src.data(), src.size(), stride);
        for (int32_t fx = 0; fx < 8; ++fx) {
          for (int32_t fy = 0; fy < 8; ++fy) {
            for (const ptrdiff_t d : {ptrdiff_t{1}, ptrdiff_t{-1}, ptrdiff_t{stride},
                                      -ptrdiff_t{stride}, ptrdiff_t{stride + 1},
                                      -ptrdiff_t{stride + 1}, ptrdiff_t{stride - 1},
                                      -ptrdiff_t{stride - 1}, ptrdiff_t{2}}) {
              for (const bool four : {false, true}) {
                uint8_t got[64], want[64];
                // For the distance of 2 the model writes nothing, so the comparison then checks
                // that the kernel leaves its output alone.
                std::memset(got, 0xA5, sizeof got);
                std::memset(want, 0xA5, sizeof want);
                subpel_model(a, a + d, want, stride, fx, fy, four, bank);
                ops.predict_subpel(a, a + d, got, stride, fx, fy, four ? 1 : 0,
                                   static_cast<uint8_t>(bank));
                SCOPED_TRACE(::testing::Message()
                             << "level " << level << " stride " << stride << " bank " << bank
                             << " fx " << fx << " fy " << fy << " d " << d << " four " << four);
                ASSERT_EQ(0, std::memcmp(got, want, sizeof want));
              }
            }
          }
        }
      }
    }
  }
}

// ---- loop filter and light deblocking ----------------------------------------------------

// 12 lines across the edge before p; each line computed from the samples before the call.
void loop_filter_model(int32_t q, uint8_t* p, int32_t stride, bool vertical_edge) {
  // The samples across the edge are a, b | c, d with p at c, and only b and c change. With 100,
  // 100 | 108, 108 and a limit of at least 2 the correction is (-8 + 24 + 4) >> 3 = 2, giving 102
  // and 106.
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
void light_filter_model(uint8_t* a_first, ptrdiff_t along, ptrdiff_t across_lines, int32_t l) {
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = a_first + i * across_lines;
    const int32_t a = p[0], b = p[along], c = p[2 * along], d = p[3 * along];
    int32_t s = 3 * (c - b);
    // When both sides are flat, the outer samples drop out of the correction and move by half of
    // it instead. With 100, 100 | 108, 108 and a limit of at least 3, g is (24 + 4) >> 3 = 3 and
    // the line becomes 101, 103, 105, 107.
    const bool flat = !(std::abs(b - a) > 1 || std::abs(d - c) > 1);
    if (!flat) s = s + a - d;
    const int32_t g = tent((s + 4) >> 3, l);
    p[along] = static_cast<uint8_t>(clamp8(b + g));
    p[2 * along] = static_cast<uint8_t>(clamp8(c - g));
    if (flat) {
      // The shift rounds a negative g down, so g = -3 moves the outer samples by 2 while g = 3
      // moves them by 1.
      p[0] = static_cast<uint8_t>(clamp8(a + (g >> 1)));
      p[3 * along] = static_cast<uint8_t>(clamp8(d - (g >> 1)));
    }
  }
}

TEST(KernelModels, LoopAndLightEdgeFilters) {
  Samples s;
  PostprocState* state = postproc_state_create(16, 16);
  ASSERT_NE(state, nullptr);
  constexpr int32_t kStride = 24;
  for (unsigned level : cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 2000; ++trial) {
      const int32_t q = trial % 64;
      std::array<uint8_t, kStride * 20> got{}, want{};
      s.fill(got.data(), got.size(), kStride);
      uint8_t* p = got.data() + 4 * kStride + 4;  // edge sample; room for 12 lines and 2 before
      SCOPED_TRACE(::testing::Message() << "level " << level << " trial " << trial);
      for (const bool vertical : {true, false}) {
        // Each filter runs on what the one before left in got, so the model's copy is taken afresh
        // before every kernel call.
        want = got;
        const ptrdiff_t at = p - got.data();
        loop_filter_model(q, want.data() + at, kStride, vertical);
        (vertical ? ops.loop_filter_vertical : ops.loop_filter_horizontal)(q, p, kStride);
        ASSERT_EQ(got, want) << "loop filter, vertical edge " << vertical << " q " << q;

        const int32_t l = kDeblockLimit[q];
        // The light filters take the limit as this table, while the model takes l itself and works
        // out the tent directly.
        const int32_t* t = ops.build_tent_table(state, l);
        want = got;
        if (vertical) {
          light_filter_model(want.data() + at - 2, 1, kStride, l);
          // The vertical kernel takes the address two samples before the edge, the horizontal one
          // below takes the first row after it. The model wants the start two samples before the
          // edge in both cases.
          ops.light_filter_vertical(state, p - 2, kStride, t);
        } else {
          light_filter_model(want.data() + at - 2 * kStride, kStride, 1, l);
          ops.light_filter_horizontal(state, p, kStride, t);
        }
        ASSERT_EQ(got, want) << "light filter, vertical edge " << vertical << " q " << q;
      }
    }
  }
  postproc_state_destroy(state);
}

// ---- prediction fetch --------------------------------------------------------------------

// The prediction of block k of the core's current macroblock, from the rules of the fetch with
// the models of the loop filter and the sub-sample predictor.
void fetch_model(const Vp6Core& core, int32_t k, uint8_t* out) {
  const BlockState& b = core.blocks[k];
  const int32_t x = b.mv.x, y = b.mv.y, sh = b.mv_shift, m = b.mv_mask;
  const uint8_t* r =
      (kModeReference[core.mb_mode] == 2 ? core.golden_base : core.previous_base) + b.offset;
  // Adding the mask first rounds a negative vector towards zero, and the fraction then counts from
  // the neighbour on the far side. With shift 2 and mask 3, x = -3 gives ix = 0 and fx = 1: the
  // neighbour is at -1, and -1 + 1/4 is the -3/4 asked for.
  const int32_t ix = x < 0 ? (x + m) >> sh : x >> sh;
  const int32_t iy = y < 0 ? (y + m) >> sh : y >> sh;
  const int32_t fx = x & m, fy = y & m;
  uint8_t scratch[16 * 12];
  const uint8_t* src = r + iy * b.ref_stride + ix;
  int32_t w = b.stride;
  // The loop filter must not touch the reference frame itself, so this path filters a 12x12 copy.
  // The block sits at row 2, column 2 of the copy, which leaves the margin that the loop filter
  // and the taps read.
  if (core.profile != 0 && core.filtered_reference != 0) {
    const uint8_t* from = r + iy * b.ref_stride + ix - (2 * b.stride + 2);
    for (int32_t row = 0; row < 12; ++row) std::memcpy(scratch + 16 * row, from + row * b.ref_stride, 12);
    const int32_t q = core.quant->quantizer;
    // (-ix) & 7 is the column in the block where the next multiple of 8 falls: ix = 3 gives 5.
    // Zero means the edge lies on the block's own border, and no filter runs. Vertical edges go
    // first, and the horizontal pass then works on their result.
    if (((-ix) & 7) != 0) loop_filter_model(q, scratch + 2 + ((-ix) & 7), 16, true);
    if (((-iy) & 7) != 0) loop_filter_model(q, scratch + (2 + ((-iy) & 7)) * 16, 16, false);
    // 34 is 2 * 16 + 2, the block's first sample in the copy. The stride changes with it, and the
    // steps below must use w, not the frame's stride.
    src = scratch + 34;
    w = 16;
  }
  ptrdiff_t d = 0;
  // A nonzero fraction means a nonzero component, so the sign alone picks the neighbour. Both
  // components together give a diagonal distance.
  if (fx != 0) d += x > 0 ? 1 : -1;
  if (fy != 0) d += y > 0 ? w : -w;
  if (d == 0) {
    for (int32_t row = 0; row < 8; ++row) std::memcpy(out + 8 * row, src + row * w, 8);
    return;
  }
  bool four = false;
  int32_t bank = core.filter_selection;
  int32_t hf = fx, vf = fy;
  // Luma fractions are doubled to count in eighths as the predictor expects. Chroma blocks pass
  // theirs unchanged and stay with two taps whatever the filter mode.
  if (k < 4) {
    hf = 2 * fx;
    vf = 2 * fy;
    if (core.profile == 0) {
      bank = 14;
    } else if (core.filter_mode == 2) {
      // Mode 2 decides per block. A component beyond the limit forces two taps: code 3 gives 1 <<
      // 4 = 16, so 17 is too long and 16 is not. Code 0 switches this check off.
      const int32_t limit = 1 << (core.max_vector_code + 1);
      if (core.max_vector_code != 0 && (std::abs(x) > limit || std::abs(y) > limit)) {
        four = false;
      } else if (core.variance_threshold == 0) {
        four = true;
      } else {
        // Every second sample of every second row, 16 in all, gives the variance as (16 * sq - t *
        // t) / 256. Eight samples of 100 and eight of 110 have t = 1680 and sq = 176800, so the
        // result is 6400 >> 8 = 25. Busy blocks at or above the threshold get four taps.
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

// Random vectors, modes, profiles, filter settings and quantisers on textured previous and
// golden frames: the fetch gives the model's bytes for every block, on both paths.
TEST(KernelModels, PredictionFetchComposesTheRules) {
  const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst(vp6_create(), &vp6_destroy);
  ASSERT_NE(inst, nullptr);
  Vp6Core& core = *inst->core;
  core.width = 64;
  core.height = 64;
  ASSERT_EQ(geometry_build(core), 0);
  Samples s;
  const size_t bytes = frame_alloc_size(64, 64, kFrameBorder, false);
  s.fill(core.previous_base, bytes, core.y_stride);
  s.fill(core.golden_base, bytes, core.y_stride);
  const int32_t ys = core.y_stride, cs = core.uv_stride, mr = 4, mc = 5;
  constexpr int32_t kVectorModes[] = {2, 3, 4, 6, 7, 8, 9};
  int32_t filtered = 0, four_tap_luma = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t k = trial % 6;
    BlockState& b = core.blocks[k];
    // Blocks 0 to 3 are the quarters of the macroblock: k & 1 moves 8 columns right, and k & 2,
    // times 4, moves 8 rows down.
    const int32_t luma = 16 * ys * mr + 16 * mc + (k & 1) * 8 + (k & 2) * 4 * ys;
    const int32_t chroma = core.y_plane_size + 8 * cs * mr + 8 * mc;
    b.offset = k < 4 ? luma : (k == 4 ? chroma : chroma + core.yu_plane_size - core.y_plane_size);
    b.mv = {static_cast<int16_t>(s.uniform(-60, 60)), static_cast<int16_t>(s.uniform(-60, 60))};
    core.mb_mode = kVectorModes[s.uniform(0, 6)];
    core.profile = static_cast<uint8_t>(s.uniform(0, 3));
    // Zero in half of the trials, so that the plain path is reached as often as the filtered one;
    // the variance threshold below is drawn the same way.
    core.filtered_reference = static_cast<uint8_t>(s.uniform(0, 1) * s.uniform(2, 3));
    core.filter_mode = static_cast<uint8_t>(s.uniform(0, 2));
    core.max_vector_code = static_cast<uint8_t>(s.uniform(0, 7));
    core.variance_threshold = s.uniform(0, 1) * s.uniform(0, 3000);
    core.filter_selection = static_cast<uint8_t>(s.uniform(0, 16));
    core.quant->quantizer = s.uniform(0, 63);
    filtered += core.profile != 0 && core.filtered_reference != 0;
    four_tap_luma += k < 4 && core.profile != 0 && core.filter_mode != 0;

    uint8_t want[64];
    fetch_model(core, k, want);
    predict_fetch(core, k);
    ASSERT_EQ(0, std::memcmp(b.prediction, want, sizeof want))
        << "trial " << trial << " block " << k << " vector " << b.mv.x << "," << b.mv.y
        << " mode " << core.mb_mode << " profile " << int(core.profile) << " filtered "
        << int(core.filtered_reference) << " filter mode " << int(core.filter_mode);
  }
  // About 7500 of the 20000 trials should take the filtered path (three profiles in four, half the
  // flags) and about 6700 should be luma blocks that may use four taps. The bounds leave room for
  // chance but catch a lost case.
  EXPECT_GT(filtered, 5000);
  EXPECT_GT(four_tap_luma, 5000);
}

// ---- strong deblocking -------------------------------------------------------------------

struct LineResult {
  // Activity on each side of the edge: the sum of four neighbouring differences, capped at 255.
  // The strip model adds these to the blocks the samples belong to.
  int32_t sl, sr;
  bool smooth;
  int32_t out[8];  // P(-4) .. P(3)
};

// Lines the model smoothed and lines it did not, so that the test can see both were reached.
int64_t g_smoothed = 0, g_not_smoothed = 0;

// P(i) is line[i + 5].
LineResult strong_line_model(const int32_t* line, int32_t t, int32_t f, int32_t l) {
  // Positions past the ten samples repeat the end one, so P(-7), which the smoothing of P(-4) asks
  // for, reads P(-5).
  auto P = [&](int32_t i) { return line[std::clamp(i, -5, 4) + 5]; };
  LineResult r{};
  r.sl = std::min(255, std::abs(P(-4) - P(-5)) + std::abs(P(-3) - P(-4)) +
                           std::abs(P(-2) - P(-3)) + std::abs(P(-1) - P(-2)));
  r.sr = std::min(255, std::abs(P(1) - P(0)) + std::abs(P(2) - P(1)) + std::abs(P(3) - P(2)) +
                           std::abs(P(4) - P(3)));
  // All three tests are strict: both sides must be calm and the step itself below f, or the line
  // counts as a real edge.
  r.smooth = r.sl < t && r.sr < t && std::abs(P(0) - P(-1)) < f;
  ++(r.smooth ? g_smoothed : g_not_smoothed);
  for (int32_t k = -4; k <= 3; ++k) {
    if (r.smooth) {
      // Seven samples with the middle one doubled make a weight of 8. Across a step from 100 to
      // 108 the samples next to the edge become 828 >> 3 = 103 and 844 >> 3 = 105.
      r.out[k + 4] = (P(k - 3) + P(k - 2) + P(k - 1) + 2 * P(k) + P(k + 1) + P(k + 2) +
                      P(k + 3) + 4) >> 3;
    } else {
      r.out[k + 4] = P(k);
    }
  }
  if (!r.smooth) {
    // A line that is not smoothed gets the loop filter's correction on the two samples at the
    // edge, and the other six stay as they are.
    const int32_t g = tent((3 * (P(0) - P(-1)) + P(-2) - P(1) + 4) >> 3, l);
    r.out[3] = clamp8(P(-1) + g);
    r.out[4] = clamp8(P(0) - g);
  }
  return r;
}

// The edge above strip d (src and dst at its first row) and the vertical edges of strip d - 1.
void deblock_strip_model(const uint8_t* src, uint8_t* dst, ptrdiff_t stride, int32_t blocks,
                         int32_t* above, int32_t q) {
  // The flatness bound is three quarters of the edge limit here, while the last strip uses 3 * f *
  // f / 32. An f of 20 would give 15 here and 37 there.
  const int32_t f = kEdgeLimit[q], t = (3 * f) >> 2, l = kDeblockLimit[q];
  int32_t* below = above + blocks;
  int32_t line[10];
  for (int32_t k = 0; k < blocks; ++k) {
    for (int32_t c = 8 * k; c < 8 * k + 8; ++c) {
      // The horizontal edge is read from src, so its tests see unfiltered samples; only the
      // vertical edges below work on dst.
      for (int32_t i = -5; i <= 4; ++i) line[i + 5] = src[i * stride + c];
      const LineResult r = strong_line_model(line, t, f, l);
      for (int32_t i = -4; i <= 3; ++i) dst[i * stride + c] = static_cast<uint8_t>(r.out[i + 4]);
      above[k] += r.sl;
      below[k] += r.sr;
    }
    // The vertical edge left of block k changes samples of blocks k - 1 and k, so it waits until
    // the horizontal edge of both is done. Block 0 has no left neighbour.
    if (k == 0) continue;
    for (int32_t row = -8; row <= -1; ++row) {
      uint8_t* p = dst + row * stride + 8 * k;
      // Read back from dst, where rows -4 to -1 have just been written. The edge to the left has
      // also run, so the order of the blocks is part of the result.
      for (int32_t i = -5; i <= 4; ++i) line[i + 5] = p[i];
      const LineResult r = strong_line_model(line, t, f, l);
      for (int32_t i = -4; i <= 3; ++i) p[i] = static_cast<uint8_t>(r.out[i + 4]);
      above[k - 1] += r.sl;
      above[k] += r.sr;
    }
  }
}

void last_strip_model(const uint8_t* src, uint8_t* dst, ptrdiff_t stride, int32_t blocks,
                      int32_t q) {
  const int32_t f = kEdgeLimit[q], t = (3 * f * f) >> 5, l = kDeblockLimit[q];
  int32_t line[10];
  for (int32_t k = 1; k < blocks; ++k) {
    for (int32_t row = 0; row < 8; ++row) {
      for (int32_t i = -5; i <= 4; ++i) line[i + 5] = src[row * stride + 8 * k + i];
      const LineResult r = strong_line_model(line, t, f, l);
      uint8_t* p = dst + row * stride + 8 * k;
      // Unlike the strip model, an unsmoothed line here writes only the two samples at the edge,
      // and the other six keep whatever dst held. No activity is added.
      if (r.smooth) {
        for (int32_t i = -4; i <= 3; ++i) p[i] = static_cast<uint8_t>(r.out[i + 4]);
      } else {
        p[-1] = static_cast<uint8_t>(r.out[3]);
        p[0] = static_cast<uint8_t>(r.out[4]);
      }
    }
  }
}

TEST(KernelModels, StrongDeblockingStripAndLastStrip) {
  Samples s;
  constexpr int32_t kBlocks = 4, kStride = 8 * kBlocks + 16;
  PostprocState* state = postproc_state_create(8 * kBlocks, 32);
  ASSERT_NE(state, nullptr);
  for (unsigned level : cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 1500; ++trial) {
      const int32_t q = trial % 64;
      state->quant = q;
      // The strip call is not given a deblocking limit, so the state must hold the table for this
      // q beforehand.
      ops.build_tent_table(state, kDeblockLimit[q]);
      std::vector<uint8_t> src(size_t(kStride) * 32), got(src.size());
      s.fill(src.data(), src.size(), kStride);
      // The destination starts with content of its own, which shows any sample the kernel leaves
      // out or reads from the wrong buffer. Every third trial starts from a copy of the source
      // instead.
      s.fill(got.data(), got.size(), kStride);
      if (trial % 3 == 0) got = src;
      std::vector<uint8_t> want = got;
      const ptrdiff_t at = 16 * kStride + 8;  // strip 2 of the plane, one block of margin
      std::vector<int32_t> act_got(3 * kBlocks), act_want(3 * kBlocks);
      // The sums start above zero in most blocks, so a kernel that stores its result instead of
      // adding it fails.
      for (size_t i = 0; i < act_got.size(); ++i)
        act_got[i] = act_want[i] = s.uniform(0, 100);

      // The model takes a pointer to the sums of the strip above, the kernel an index into the
      // state; both name strip 1.
      deblock_strip_model(src.data() + at, want.data() + at, kStride, kBlocks,
                          act_want.data() + kBlocks, q);
      std::memcpy(state->activity, act_got.data(), act_got.size() * sizeof(int32_t));
      ops.deblock_strip(state, src.data() + at, got.data() + at, kStride, kBlocks, kBlocks,
                        kEdgeLimit);
      std::memcpy(act_got.data(), state->activity, act_got.size() * sizeof(int32_t));
      SCOPED_TRACE(::testing::Message() << "level " << level << " trial " << trial << " q " << q);
      ASSERT_EQ(got, want);
      ASSERT_EQ(act_got, act_want);

      // Runs on the buffers the strip call has just been checked on, so both sides start equal.
      last_strip_model(src.data() + at, want.data() + at, kStride, kBlocks, q);
      deblock_last_strip_c(state, src.data() + at, got.data() + at, kStride, kBlocks,
                           kEdgeLimit);
      ASSERT_EQ(got, want) << "last strip";
    }
  }
  postproc_state_destroy(state);
  EXPECT_GT(g_smoothed, 1000);
  EXPECT_GT(g_not_smoothed, 1000);
}

// ---- deringing ---------------------------------------------------------------------------

// One pass in place over the 8x8 block at blk.
void dering_model(uint8_t* blk, ptrdiff_t stride, int32_t q, bool strong) {
  const int32_t m = kDeringModifier[q], n = kDeringNegative[q];
  const int32_t cap = std::min(3 * m, strong ? 32 : 24);
  // With m = 10 the strong filter caps weights at 30 and the weak one at 24. A difference of 20
  // weighs 10 + 32 - 20 = 22 in the strong filter, but counts as 40 in the weak one and weighs 2.
  // Past m + 96 the weight is n.
  auto weight = [&](int32_t nb, int32_t p) {
    int32_t e = std::abs(nb - p);
    if (!strong) e = std::min(255, 2 * e);
    if (e > m + 96) return n;
    return std::min(std::max(0, m + 32 - e), cap);
  };
  auto at = [&](int32_t r, int32_t c) -> uint8_t& { return blk[r * stride + c]; };
  // All weights come from the samples before the pass. The block is then filtered in place, so
  // working them out row by row would give other weights from the second row on.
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
    int32_t row[8];
    for (int32_t c = 0; c < 8; ++c) {
      // The centre takes what is left of 128, so a flat area comes out unchanged: four weights of
      // 24 leave 32.
      const int32_t centre = 128 - wu[r][c] - wd[r][c] - wl[r][c] - wr[r][c];
      // From the second row on, the sample above has already been filtered, while those left,
      // right and below are still the old ones, because a row is stored only once it is complete.
      row[c] = clamp8((wu[r][c] * at(r - 1, c) + wd[r][c] * at(r + 1, c) +
                       wl[r][c] * at(r, c - 1) + wr[r][c] * at(r, c + 1) + centre * at(r, c) +
                       64) >> 7);
    }
    for (int32_t c = 0; c < 8; ++c) at(r, c) = static_cast<uint8_t>(row[c]);
  }
}

TEST(KernelModels, DeringPassesInPlace) {
  Samples s;
  constexpr int32_t kStride = 24;
  for (unsigned level : cpu_levels()) {
    const PixelOps& ops = ops_for(level);
    for (int trial = 0; trial < 3000; ++trial) {
      const int32_t q = trial % 64;
      // Switches every 64 trials, so that each quantiser is tried with both filters.
      const bool strong = (trial / 64) % 2 == 0;
      std::array<uint8_t, kStride * 12> got{}, want{};
      s.fill(got.data(), got.size(), kStride);
      want = got;
      const ptrdiff_t at = 2 * kStride + 8;
      dering_model(want.data() + at, kStride, q, strong);
      // Passed as source and destination alike, since the model describes the pass in place.
      uint8_t* blk = got.data() + at;
      (strong ? ops.dering_strong : ops.dering_weak)(nullptr, blk, blk, kStride, q,
                                                      kDeringModifier);
      ASSERT_EQ(got, want) << "level " << level << " trial " << trial << " q " << q
                           << " strong " << strong;
    }
  }
}

}  // namespace
}  // namespace qdx
