// Look-ahead analysis of pictures before they are coded: how costly each one is to code alone
// and from the picture before it, from a half-size copy of its luma.
#pragma once

#include <cstdint>
#include <vector>

#include "vp6/syntax.h"
#include "vp6enc/enc_encoder.h"

namespace qdx {

// Figures of one picture. Costs are sums over macroblocks of the Hadamard-transformed
// differences of the half-size 8x8 block that stands for each macroblock.
struct FrameStats {
  double intra = 0;   // against the block's own mean
  double inter = 0;   // against the best match in the previous picture (at most `intra`)
  double motion = 0;  // mean length of the matched vectors, in full samples
  double still = 0;   // share of macroblocks that the same place in the previous picture matches
  bool cut = false;   // unlike the picture before: most of it is new and its cost jumped
  // The coarsest quantiser at which the picture's predicted SSIM reaches the point past which
  // finer steps are not seen and, for a nearly flat (dark) picture, its predicted squared
  // error falls below a low bound as well (63 when not asked for).
  int32_t enough_q = 63;
  // How much steeper than camera-like content the picture's bits grow as the quantiser grows
  // finer (noise: about 2.4 times), from the rate proxy of predict_ssim_loss (q40 to q56);
  // at least 1, and 1 when SSIM is not predicted.
  double steep = 1;
  float loss[64] = {};  // predicted 1 - SSIM by quantiser (when SSIM is predicted)
  // Per macroblock (raster order; empty without a previous picture): the vector the half-size
  // search matched, in quarter samples of the full-size picture.
  std::vector<MotionVector> vectors;
};

// Predicted 1 - SSIM of a luma picture coded at each quantiser (out[q], q 0..63, higher
// finer), from half of its 8x8 blocks (a checkerboard): a block's error is the energy of the
// transform coefficients the step drops plus a share of the step's square for those it keeps,
// set against the block's own variance as SSIM's contrast and structure terms weigh it.
// `rate`, when given, gets a proxy of the bits per block by quantiser: a bit and a half plus
// the log2 of its size in steps for each coefficient kept, two for each block's end.
// `spacing` n measures 1 / n^2 of those blocks (the checkerboard of every n-th block row, every
// n-th of its blocks), in about that share of the time. `error`, when given, gets the blocks'
// predicted mean squared error by quantiser.
void predict_ssim_loss(const uint8_t* y, int32_t stride, int32_t width, int32_t height,
                       float out[64], float* rate = nullptr, int32_t spacing = 1,
                       float* error = nullptr);

// How much the squared error of each 8x8 luma block of a picture counts toward its SSIM, as
// set against the picture's other blocks. SSIM averages 8x8 windows on a 4-sample grid and a
// window loses about its squared error over twice its variance plus a constant, so a block's
// weight is the mean of 1 / (2 variance + C2) over the windows its samples fall in: errors in
// and next to flat areas weigh more than in texture. Four weights per macroblock (raster
// order, its blocks in raster order), their geometric mean 1 over the picture before each is
// raised to `strength` and kept within [1/limit, limit].
void ssim_block_weights(const uint8_t* y, int32_t stride, int32_t mb_rows, int32_t mb_cols,
                        float strength, float limit, std::vector<float>& out);

// Analyses a sequence of pictures in order; the first one (and the first after reset) has no
// previous picture, so its inter cost equals its intra cost.
class FrameAnalyser {
 public:
  // `ssim`: also predict each picture's SSIM by quantiser (FrameStats::enough_q), from the
  // blocks predict_ssim_loss measures at `spacing`.
  void reset(int32_t width, int32_t height, bool ssim = false, int32_t spacing = 1);
  FrameStats analyse(const EncPicture& pic);

 private:
  struct Vec {
    int32_t x = 0, y = 0;
  };
  int32_t w_ = 0, h_ = 0;  // the half-size picture
  int32_t cols_ = 0, rows_ = 0;
  bool have_prev_ = false;
  bool ssim_ = false;
  int32_t spacing_ = 1;
  double last_share_ = 0;  // inter over intra cost of the previous picture
  std::vector<uint8_t> cur_, prev_;
  std::vector<Vec> vec_, prev_vec_;
};

}  // namespace qdx
