// Look-ahead analysis of pictures before they are coded: how costly each one is to code alone
// and from the picture before it, from a half-size copy of its luma.
#pragma once

#include <cstdint>
#include <vector>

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
};

// Analyses a sequence of pictures in order; the first one (and the first after reset) has no
// previous picture, so its inter cost equals its intra cost.
class FrameAnalyser {
 public:
  void reset(int32_t width, int32_t height);
  FrameStats analyse(const EncPicture& pic);

 private:
  struct Vec {
    int32_t x = 0, y = 0;
  };
  int32_t w_ = 0, h_ = 0;  // the half-size picture
  int32_t cols_ = 0, rows_ = 0;
  bool have_prev_ = false;
  double last_share_ = 0;  // inter over intra cost of the previous picture
  std::vector<uint8_t> cur_, prev_;
  std::vector<Vec> vec_, prev_vec_;
};

}  // namespace qdx
