// Look-ahead analysis: half-size luma, intra cost against block means, a small motion search
// against the previous picture.
#include "vp6enc/enc_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {
namespace {

constexpr int32_t kRounds = 8;  // steps of the diamond refinement
// A cut: the previous picture saves little over coding alone, where it saved clearly more
// for the picture before (the share is inter cost over intra cost).
constexpr double kCutShare = 0.7;
constexpr double kCutRise = 0.25;
// The SSIM model: a coefficient is kept where its magnitude reaches kKeep x the step, and a
// kept one leaves kKeptError x the step's square of error.
constexpr double kKeep = 0.6;
constexpr double kKeptError = 0.08;
constexpr double kSsimC2 = 58.5225;  // SSIM's (0.03 x 255)^2
// Past SSIM 0.996 finer steps buy little that the eye sees: the quantiser reaching it is
// enough.
constexpr float kEnoughLoss = 0.004f;
// A nearly flat picture (a dark one): its blocks' variances are far below SSIM's constant, so
// SSIM stays near 1 at steps that cost it many dB. Where the coarsest quantiser's predicted
// squared error (about the blocks' mean variance) is below kFlatError, the quantiser is
// enough only once the predicted squared error is also below kEnoughError.
constexpr float kFlatError = 1.0f;
constexpr float kEnoughError = 0.1f;
// The rate proxy: bits of a kept coefficient beyond the log2 of its size in steps, and of a
// block's end. Camera-like pictures' proxy bits grow about 2.6 times from q40 to q56.
constexpr double kRateBase = 1.5;
constexpr double kBlockBits = 2.0;
const double kUsualRise = std::log(2.6);

}  // namespace

void predict_ssim_loss(const uint8_t* y, int32_t stride, int32_t width, int32_t height,
                       float out[64], float* rate, int32_t spacing, float* error) {
  // The magnitude from which quantiser q keeps a coefficient.
  static const auto kKeepFrom = [] {
    std::array<double, 64> t{};
    for (int32_t q = 0; q < 64; ++q) t[static_cast<size_t>(q)] = kKeep * kDequantAcBase[q];
    return t;
  }();
  double loss[64] = {}, squared[64] = {};
  // By the first quantiser that keeps them, over all blocks: the count of coefficients and
  // the sum of their magnitudes' log2.
  double kept_all[64] = {}, log_all[64] = {};
  int64_t blocks = 0;
  const int32_t row_step = 8 * spacing, col_step = 16 * spacing;
  for (int32_t by = 0, i = 0; by + 8 <= height; by += row_step, ++i)
    for (int32_t bx = (i & 1) * (col_step / 2); bx + 8 <= width; bx += col_step) {
      const uint8_t* src = y + static_cast<ptrdiff_t>(by) * stride + bx;
      int32_t sum = 0;
      for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c) sum += src[r * stride + c];
      const int32_t mean = (sum + 32) >> 6;
      int16_t res[64];
      for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
          res[r * 8 + c] = static_cast<int16_t>(src[r * stride + c] - mean);
      float t[64];
      enc_fdct(res, t);
      // By the first quantiser that keeps them: the energy and the count of coefficients.
      double dropped[65] = {}, kept[65] = {};
      double energy = 0;
      for (int32_t k = 1; k < 64; ++k) {
        const double c = 0.25 * std::fabs(static_cast<double>(t[k]));  // orthonormal scale
        energy += c * c;
        int32_t lo = 0, hi = 64;
        while (lo < hi) {
          const int32_t mid = (lo + hi) >> 1;
          if (c >= kKeepFrom[static_cast<size_t>(mid)])
            hi = mid;
          else
            lo = mid + 1;
        }
        dropped[lo] += c * c;
        kept[lo] += 1;
        if (rate && lo < 64) {
          kept_all[lo] += 1;
          log_all[lo] += std::log2(c);
        }
      }
      const double var = energy / 64;
      double drop = energy, keep = 0;
      for (int32_t q = 0; q < 64; ++q) {
        drop -= dropped[q];
        keep += kept[q];
        const double step = kDequantAcBase[q];
        const double d = (drop + kKeptError * step * step * keep) / 64;
        const double room = 2 * var - d + kSsimC2;  // never NaN: no fmax call needed
        loss[q] += d / (room > 1.0 ? room : 1.0);
        squared[q] += d;
      }
      ++blocks;
    }
  for (int32_t q = 0; q < 64; ++q)
    out[q] = blocks ? static_cast<float>(loss[q] / static_cast<double>(blocks)) : 0.0f;
  if (error)
    for (int32_t q = 0; q < 64; ++q)
      error[q] = blocks ? static_cast<float>(squared[q] / static_cast<double>(blocks)) : 0.0f;
  if (rate) {
    // A kept coefficient costs about a bit and a half plus the log2 of its size in steps;
    // each block its end.
    double count = 0, logs = 0;
    for (int32_t q = 0; q < 64; ++q) {
      count += kept_all[q];
      logs += log_all[q];
      const double bits = count * (kRateBase - std::log2(kKeep * kDequantAcBase[q])) + logs +
                          kBlockBits * static_cast<double>(blocks);
      rate[q] = blocks ? static_cast<float>(bits / static_cast<double>(blocks)) : 0.0f;
    }
  }
}

void ssim_block_weights(const uint8_t* y, int32_t stride, int32_t mb_rows, int32_t mb_cols,
                        float strength, float limit, std::vector<float>& out) {
  const size_t blocks = static_cast<size_t>(mb_rows) * static_cast<size_t>(mb_cols) * 4;
  out.resize(blocks);
  if (blocks == 0) return;
  // Sums and sums of squares of the 4x4 cells; SSIM's windows are 8x8 on a 4-sample grid, so
  // each is two by two cells.
  const int32_t cw = 4 * mb_cols, ch = 4 * mb_rows;
  std::vector<int32_t> sum(static_cast<size_t>(cw) * ch), squares(sum.size());
  const EncCellStatsFn cell_stats = enc_kernels().cell_stats;
  for (int32_t r = 0; r < ch; ++r)
    cell_stats(y + static_cast<ptrdiff_t>(4 * r) * stride, stride, cw,
               &sum[static_cast<size_t>(r * cw)], &squares[static_cast<size_t>(r * cw)]);
  // 1 / (2 x variance + C2) of the window whose top left cell is (r, c): what a unit of
  // squared error there takes off that window's SSIM, up to the 64 samples it spreads over.
  const int32_t ww = cw - 1, wh = ch - 1;
  std::vector<float> inverse(static_cast<size_t>(ww) * wh);
  for (int32_t r = 0; r < wh; ++r)
    for (int32_t c = 0; c < ww; ++c) {
      const size_t at = static_cast<size_t>(r * cw + c);
      const int64_t s1 = int64_t{sum[at]} + sum[at + 1] + sum[at + cw] + sum[at + cw + 1];
      const int64_t s2 =
          int64_t{squares[at]} + squares[at + 1] + squares[at + cw] + squares[at + cw + 1];
      const double variance = static_cast<double>(64 * s2 - s1 * s1) / 4096.0;
      inverse[static_cast<size_t>(r * ww + c)] = static_cast<float>(1.0 / (2.0 * variance + kSsimC2));
    }
  // A block's weight: the mean of that over the windows its samples fall in, each counted by
  // the samples it shares with the block.
  double log_sum = 0;
  for (int32_t r = 0; r < mb_rows; ++r)
    for (int32_t c = 0; c < mb_cols; ++c)
      for (int32_t k = 0; k < 4; ++k) {
        const int32_t br = 4 * r + 2 * (k >> 1), bc = 4 * c + 2 * (k & 1);  // its first cell
        double weighted = 0, shared = 0;
        const bool inside = br >= 1 && bc >= 1 && br + 1 < wh && bc + 1 < ww;
        if (inside) {
          // Away from the edges all nine windows count: the same sum, in the same order.
          const float* w0 = &inverse[static_cast<size_t>((br - 1) * ww + bc - 1)];
          const float* w1 = w0 + ww;
          const float* w2 = w1 + ww;
          weighted = static_cast<double>(w0[0]);
          weighted += 2.0 * static_cast<double>(w0[1]);
          weighted += static_cast<double>(w0[2]);
          weighted += 2.0 * static_cast<double>(w1[0]);
          weighted += 4.0 * static_cast<double>(w1[1]);
          weighted += 2.0 * static_cast<double>(w1[2]);
          weighted += static_cast<double>(w2[0]);
          weighted += 2.0 * static_cast<double>(w2[1]);
          weighted += static_cast<double>(w2[2]);
          shared = 16;
        }
        for (int32_t dr = -1; dr <= 1 && !inside; ++dr)
          for (int32_t dc = -1; dc <= 1; ++dc) {
            const int32_t wr = br + dr, wc = bc + dc;
            if (wr < 0 || wc < 0 || wr >= wh || wc >= ww) continue;
            const double n = (dr == 0 ? 2 : 1) * (dc == 0 ? 2 : 1);
            weighted += n * static_cast<double>(inverse[static_cast<size_t>(wr * ww + wc)]);
            shared += n;
          }
        const double l = std::log(weighted / shared);
        out[static_cast<size_t>((r * mb_cols + c) * 4 + k)] = static_cast<float>(l);
        log_sum += l;
      }
  const double mean = log_sum / static_cast<double>(blocks);
  const double lo = std::log(1.0 / static_cast<double>(limit));
  const double hi = std::log(static_cast<double>(limit));
  for (float& w : out) {
    const double e = std::clamp(static_cast<double>(strength) * (static_cast<double>(w) - mean), lo, hi);
    w = static_cast<float>(std::exp(e));
  }
}

void FrameAnalyser::reset(int32_t width, int32_t height, bool ssim, int32_t spacing) {
  ssim_ = ssim;
  spacing_ = spacing;
  cols_ = width / 16;
  rows_ = height / 16;
  w_ = cols_ * 8;
  h_ = rows_ * 8;
  cur_.assign(static_cast<size_t>(w_) * h_, 0);
  prev_.assign(cur_.size(), 0);
  vec_.assign(static_cast<size_t>(cols_) * rows_, Vec{});
  prev_vec_ = vec_;
  have_prev_ = false;
  last_share_ = 0;
}

FrameStats FrameAnalyser::analyse(const EncPicture& pic) {
  std::swap(cur_, prev_);
  std::swap(vec_, prev_vec_);
  const EncKernels& kern = enc_kernels();
  const EncHalveRowsFn halve_rows = kern.halve_rows;
  for (int32_t r = 0; r < h_; ++r) {
    const uint8_t* a = pic.y + static_cast<ptrdiff_t>(2 * r) * pic.y_stride;
    halve_rows(a, a + pic.y_stride, w_, cur_.data() + static_cast<ptrdiff_t>(r) * w_);
  }
  FrameStats st;
  if (have_prev_) st.vectors.assign(static_cast<size_t>(rows_) * cols_, MotionVector{0, 0});
  double motion = 0;
  int32_t still = 0;
  for (int32_t br = 0; br < rows_; ++br)
    for (int32_t bc = 0; bc < cols_; ++bc) {
      const uint8_t* src = cur_.data() + static_cast<ptrdiff_t>(8 * br) * w_ + 8 * bc;
      static constexpr uint8_t kZeros[64] = {};
      const uint32_t sum = kern.sad(src, w_, kZeros, 8, 8, 8);  // the samples' distance from 0
      uint8_t mean[64];
      std::memset(mean, static_cast<int>((sum + 32) / 64), sizeof mean);
      const double intra = kern.satd8(src, w_, mean, 8);
      st.intra += intra;
      Vec& v = vec_[static_cast<size_t>(br * cols_ + bc)];
      v = Vec{};
      if (!have_prev_) {
        st.inter += intra;
        continue;
      }
      const auto sad = [&](Vec m) {
        const int32_t y = 8 * br + m.y, x = 8 * bc + m.x;
        if (x < 0 || y < 0 || x + 8 > w_ || y + 8 > h_) return ~0u;
        return kern.sad(src, w_, prev_.data() + static_cast<ptrdiff_t>(y) * w_ + x, w_, 8, 8);
      };
      const uint32_t zero = sad(Vec{});
      uint32_t best = zero;
      Vec cands[3] = {prev_vec_[static_cast<size_t>(br * cols_ + bc)], Vec{}, Vec{}};
      if (bc > 0) cands[1] = vec_[static_cast<size_t>(br * cols_ + bc - 1)];
      if (br > 0) cands[2] = vec_[static_cast<size_t>((br - 1) * cols_ + bc)];
      for (const Vec& m : cands)
        if (const uint32_t s = sad(m); s < best) {
          best = s;
          v = m;
        }
      for (int32_t round = 0; round < kRounds; ++round) {
        const Vec centre = v;
        for (const Vec d : {Vec{1, 0}, Vec{-1, 0}, Vec{0, 1}, Vec{0, -1}}) {
          const Vec m{centre.x + d.x, centre.y + d.y};
          if (const uint32_t s = sad(m); s < best) {
            best = s;
            v = m;
          }
        }
        if (v.x == centre.x && v.y == centre.y) break;
      }
      const uint8_t* ref = prev_.data() + static_cast<ptrdiff_t>(8 * br + v.y) * w_ + 8 * bc + v.x;
      const double inter = kern.satd8(src, w_, ref, w_);
      st.inter += inter < intra ? inter : intra;
      motion += 2.0 * std::sqrt(static_cast<double>(v.x * v.x + v.y * v.y));
      if (zero <= best + best / 8 + 64 && inter < 0.5 * intra) ++still;
      // A half-size sample is two full-size ones, eight quarter samples.
      st.vectors[static_cast<size_t>(br * cols_ + bc)] =
          MotionVector{static_cast<int16_t>(8 * v.x), static_cast<int16_t>(8 * v.y)};
    }
  const double blocks = static_cast<double>(rows_) * cols_;
  if (have_prev_ && blocks > 0) {
    st.motion = motion / blocks;
    st.still = still / blocks;
    const double share = st.intra > 0 ? st.inter / st.intra : 0;
    st.cut = share > kCutShare && share > last_share_ + kCutRise;
    last_share_ = share;
  }
  have_prev_ = true;
  if (ssim_) {
    float loss[64], rate[64], error[64];
    predict_ssim_loss(pic.y, pic.y_stride, 16 * cols_, 16 * rows_, loss, rate, spacing_, error);
    std::memcpy(st.loss, loss, sizeof loss);
    if (rate[40] > 0)
      st.steep = std::fmax(1.0, std::log(static_cast<double>(rate[56] / rate[40])) / kUsualRise);
    st.enough_q = 63;
    const float error_bound = error[0] < kFlatError ? kEnoughError : 1e30f;
    while (st.enough_q > 0 && loss[st.enough_q - 1] < kEnoughLoss &&
           error[st.enough_q - 1] < error_bound)
      --st.enough_q;
  }
  return st;
}

}  // namespace qdx
