// Rate control: a quantiser per frame from a rate model that predicts a frame's bits from its
// analysed cost and the quantiser, and learns its scale from every frame coded.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <vector>

namespace qdx {

// Frame kinds the model keeps apart: they cost differently at equal content.
enum RateKind : int32_t { kRateKey = 0, kRateInter = 1, kRateGolden = 2 };

// One frame as the rate control sees it before coding.
struct RateFrame {
  int32_t kind = kRateInter;
  double cost = 0;     // the analysis' cost: intra for key frames, inter otherwise
  int32_t boost = 0;   // quantiser steps finer than the frame's base quantiser
  bool cut = false;    // the first frame of a new scene
  int32_t max_q = 63;  // no finer than this (with the boost): finer steps would not be seen
  // How much steeper than camera-like content the frame's bits grow as the quantiser grows
  // finer (the exponent's factor on the usual shape; noise: about 2.4), from the analysis.
  double steep = 1;
  // The picture equals the one before it. In two passes, once its reference is about as good
  // as the budget allows, it is coded coarser than the reference, which leaves the
  // reference's picture at almost no bits (and its quality serves one frame more).
  bool still = false;
  // Aiming at SSIM: the picture's predicted 1 - SSIM by quantiser, which two passes weigh
  // with the squared error when they share out the bits (where a bit gains most SSIM).
  bool ssim = false;
  std::array<float, 64> loss{};
  double bits = 0;  // once coded: its bits and base quantiser
  int32_t q = 0;
};

struct RateControl {
  double frame_bits = 0;        // the budget of one frame at the target rate
  double buffer = 0;            // bits spent above the budget so far (negative: under)
  double horizon = 0;           // frames over which a surplus or a debt is evened out
  double overhead = 0;          // bits of a frame that do not depend on its content
  double ratio[3] = {};         // learned bits per unit of cost at the reference quantiser, by kind
  bool seen[3] = {};            // a frame of the kind has been coded
  int32_t last_q = -1;          // base quantiser of the last frame
  int32_t ref_q = -1;           // quantiser (with the boost) of the last frame not left as is
  int32_t scene_inter = 0;      // inter frames coded since the last scene cut
  // Two passes: the first inter frame of a scene that the model misjudged by more than twice
  // replaces what it learned before the cut.
  bool fresh_scenes = false;
  std::vector<RateFrame> past;  // the last inter frames, for a one-pass window
  // Two passes: the whole clip is known; the budget left and the frames still to code.
  bool whole_clip = false;
  double bits_left = 0;
  // One pass: how many frame budgets left unspent are kept for later frames.
  double savings = 0;
};

// Predicted bits of frame f at quantiser q (0..63, higher finer).
double rate_predict(const RateControl& rc, const RateFrame& f, int32_t q);

// `pixels` per frame sets the overhead; `frames` > 0 (a two-pass clip) makes the budget
// that of the whole clip. `keep_savings`: frames held below their budget by their max_q
// leave bits for later ones (two seconds' worth at most) instead of a second's.
void rate_init(RateControl& rc, double bitrate_kbps, double frame_rate, double pixels,
               int64_t frames = 0, bool keep_savings = false);
// Base quantiser for frame `now` (the frame is coded at it plus its boost); `ahead` holds
// the frames that follow it, as far as they are known (in two passes, the rest of the clip).
int32_t rate_choose(const RateControl& rc, const RateFrame& now, const RateFrame* ahead,
                    size_t ahead_count);
// Two passes: whether frame f, coded at base quantiser q into `bits`, is to be coded again: it
// took many times its kind's share of budgets where the model predicted less than half of that
// (a still picture refined after frames that cost next to nothing, which taught the model a
// scale far too small). If so, the model takes the frame's kind to cost what this frame did,
// and nothing is accounted.
bool rate_recode(RateControl& rc, const RateFrame& f, int32_t q, double bits);
// Accounts a coded frame of `bits` at base quantiser q.
void rate_update(RateControl& rc, const RateFrame& f, int32_t q, double bits);

}  // namespace qdx
