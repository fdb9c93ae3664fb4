// The encoder's frame loop: frame type and quantiser, mode decision per macroblock, residual
// coding, the bitstream writer, and the decoder run that yields the next references.
#include "vp6enc/enc_encoder.h"

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <utility>

#include "vp6/syntax.h"
#include "vp6/predict.h"
#include "vp6/prob_model.h"
#include "vp6/vp6.h"
#include "vp6enc/enc_analysis.h"
#include "vp6enc/enc_block.h"
#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_kernels.h"
#include "vp6enc/enc_motion.h"
#include "vp6enc/enc_ratecontrol.h"
#include "vp6enc/enc_rows.h"
#include "vp6enc/enc_speed.h"
#include "vp6enc/enc_stats.h"
#include "vp6enc/syntax.h"
#include "vp6enc/writer.h"

namespace qdx {

struct EncoderState {
  EncoderSettings s;
  Vp6Writer writer;
  Vp6Instance* dec = nullptr;
  int32_t mb_rows = 0, mb_cols = 0;
  int64_t frames = 0;
  int32_t since_key = 0;
  int32_t since_golden = 0;  // frames since the golden frame was last replaced
  RateControl rc;
  FrameAnalyser analyser;
  std::deque<FrameStats> ahead;            // analysed pictures not yet coded, the next one first
  std::vector<uint8_t> flat;               // mid-grey chroma of a luma-only stream
  std::vector<MotionVector> last_vectors;  // each macroblock's vector in the last frame coded
  // Each macroblock's vector into the golden frame as of the last frame coded (its motion
  // since the golden frame, where no search into the golden frame found one).
  std::vector<MotionVector> golden_vectors;
  PredictSettings predict;                 // what the decoder holds from the headers written so far
  bool recoding = false;                   // the frame being coded is coded a second time
  ~EncoderState() { vp6_destroy(dec); }
};

namespace {

constexpr MotionVector kZero{0, 0};
// Finer quantiser steps of a key frame, which every frame until the next one builds on, and
// of a new golden frame, which serves many.
constexpr int32_t kKeyBoost = 4;
constexpr int32_t kGoldenBoost = 4;
// Frames after a key frame before a scene cut may start another.
constexpr int32_t kMinCutDistance = 8;
constexpr double kRefineShare = 0.1;
// Under kTuneSsim, how the blocks' squared errors count against their bits: the exponent and
// bound of the luma blocks' weights (ssim_block_weights). A chroma block's error counts as
// much as a luma block's of its macroblock: at half that weight chroma lost 1.5 to 2 dB at
// the higher rates for 4 to 8% less rate at equal luma SSIM.
constexpr float kSsimWeightStrength = 0.3f;
constexpr float kSsimWeightLimit = 4.0f;
// A still picture: the share of its macroblocks the same place before matches, and its cost
// from the picture before over its own, at least and at most.
constexpr double kStillShare = 0.98;
constexpr double kStillCost = 0.02;

bool is_zero(MotionVector v) { return v.x == 0 && v.y == 0; }

// Source samples of block k of macroblock (r, c).
const uint8_t* block_source(const EncPicture& p, int32_t r, int32_t c, int32_t k, int32_t& stride) {
  if (k < 4) {
    stride = p.y_stride;
    return p.y + static_cast<ptrdiff_t>(16 * r + (k >> 1) * 8) * p.y_stride + 16 * c + (k & 1) * 8;
  }
  stride = p.uv_stride;
  const uint8_t* plane = k == 4 ? p.u : p.v;
  return plane + static_cast<ptrdiff_t>(8 * r) * p.uv_stride + 8 * c;
}

// The sum of an 8x8 block's samples: their distance from zero.
uint32_t block_sum(const EncKernels& kern, const uint8_t* src, int32_t stride) {
  static constexpr uint8_t kZeros[64] = {};
  return kern.sad(src, stride, kZeros, 8, 8, 8);
}

// At most one choice per mode.
constexpr size_t kMaxChoices = 10;

// One mode under consideration with its vectors and side-information bits.
struct Choice {
  int32_t mode = kModeInterZero;
  MotionVector mv{0, 0};
  int32_t block_mode[4] = {};
  MotionVector block_mv[4] = {};
  float bits = 0;
};

// Luma predictions the motion searches of a macroblock made already: the whole-macroblock
// searches' (one per reference) and the four block searches'.
struct KnownLuma {
  struct Whole {
    bool have = false;
    MotionVector mv{0, 0};
    alignas(16) uint8_t luma[4][64];
  } whole[3];  // by reference (1 previous, 2 golden)
  bool have_blocks[4] = {};
  MotionVector block_mv[4] = {};
  alignas(16) uint8_t blocks[4][64];

  // The prediction of luma block k under the choice's mode and vector v, if made already.
  const uint8_t* find(const Choice& ch, int32_t k, MotionVector v) const {
    if (ch.mode == kModeIntra) return nullptr;
    if (ch.mode == kModeFourVectors)
      return have_blocks[k] && block_mv[k] == v ? blocks[k] : nullptr;
    const Whole& w = whole[kModeReference[ch.mode]];
    return w.have && w.mv == v ? w.luma[k] : nullptr;
  }
};

// A macroblock's choices, held in place.
struct ChoiceList {
  Choice items[kMaxChoices];
  size_t n = 0;
  void push_back(const Choice& c) {
    if (n < kMaxChoices) items[n++] = c;
  }
  size_t size() const { return n; }
  Choice& operator[](size_t i) { return items[i]; }
  const Choice& operator[](size_t i) const { return items[i]; }
  Choice* begin() { return items; }
  Choice* end() { return items + n; }
};

MotionVector chroma_vector(const MotionVector* b) {
  int32_t sx = 0, sy = 0;
  for (int k = 0; k < 4; ++k) {
    sx += b[k].x;
    sy += b[k].y;
  }
  const auto average = [](int32_t s) {
    return static_cast<int16_t>(s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2);
  };
  return MotionVector{average(sx), average(sy)};
}

// The decoder's prediction settings after it has read header h of a stream of `version`:
// inter frames carry the filtered-reference choice, and the filter fields persist from the last
// header that sent them (streams before version 8 always use bank 16).
void track_header(PredictSettings& p, const WriteHeader& h, int32_t version, int32_t profile) {
  p.profile = static_cast<uint8_t>(profile);
  p.quantizer = h.quantizer;
  if (profile == 0) return;
  const bool filter_fields = h.key || (version > 7 && h.send_filter);
  if (!h.key) p.filtered_reference = static_cast<uint8_t>(h.filtered_reference);
  if (filter_fields) {
    p.filter_mode = static_cast<uint8_t>(h.filter_mode);
    if (h.filter_mode == 2) {
      p.variance_threshold = h.variance_threshold;
      p.max_vector_code = static_cast<uint8_t>(h.max_vector_code);
    }
  }
  if (version <= 7)
    p.filter_selection = 16;
  else if (filter_fields)
    p.filter_selection = static_cast<uint8_t>(h.filter_selection);
}

// The interpolation filters an inter frame may choose: the four-tap filter everywhere, the
// four-tap filter on textured sources only (flatter ones take the two-tap), the two-tap filter
// everywhere.
struct FilterChoice {
  uint8_t mode;
  int32_t variance_threshold;
};
constexpr FilterChoice kFilterChoices[] = {{1, 0}, {2, 31}, {0, 0}};

// The filter choice that predicts the picture best, by the transformed luma difference of every
// `sample`-th macroblock's prediction under the vector it had in the last frame, where that
// vector has a fractional part (the only predictions the filter changes); answers -1 when no
// such macroblock is found.
int32_t choose_filter(const EncPicture& pic, const PlanarFrame* previous, PredictSettings p,
                      int32_t mb_rows, int32_t mb_cols, const MotionVector* last, int32_t sample) {
  uint32_t total[std::size(kFilterChoices)] = {};
  bool any = false;
  PredictCopy copy;
  for (int32_t i = 0; i < mb_rows * mb_cols; i += sample) {
    const int32_t r = i / mb_cols, c = i % mb_cols;
    const MotionVector v = last[i];
    if (((v.x | v.y) & 3) == 0 || !vp6enc_vector_in_bounds(mb_rows, mb_cols, r, c, -1, v))
      continue;
    any = true;
    for (size_t n = 0; n < std::size(kFilterChoices); ++n) {
      p.filter_mode = kFilterChoices[n].mode;
      p.variance_threshold = kFilterChoices[n].variance_threshold;
      const EncReferences refs{previous, previous, p, mb_rows, mb_cols};
      for (int k = 0; k < 4; ++k) {
        int32_t stride;
        const uint8_t* src = block_source(pic, r, c, k, stride);
        alignas(16) uint8_t pred[64];
        enc_predict_block(refs, r, c, k, kModeInterCoded, v, pred, &copy);
        total[n] += enc_satd8(src, stride, pred, 8);
      }
    }
  }
  if (!any) return -1;
  size_t best = 0;
  for (size_t n = 1; n < std::size(kFilterChoices); ++n)
    if (total[n] < total[best]) best = n;
  return static_cast<int32_t>(best);
}

// What the coding of one macroblock row carries from one macroblock to the next.
struct RowCoder {
  int32_t prev_mode = 0;  // the mode the decisions take as the previous macroblock's
  EncRowDc dc;            // the DC prediction state the row's blocks are priced with
  std::vector<MotionVector> vector_differences;  // of every coded vector, as sent
};

struct FrameCoder {
  EncReferences refs;
  const EncPicture& pic;
  int32_t q;
  float lambda;
  float lambda_ssd;
  ProbTables pt;  // the probabilities this frame's modes and vectors are coded with
  EncGrid grid;
  bool use_golden;
  int32_t version;
  std::vector<uint8_t> contexts;  // vector context of each macroblock, raster order
  ProbTables cost_probs;          // coefficient probabilities of the last frame, for bit estimates
  EncVectorCost vector_cost;      // bits of coded vectors under pt
  const MotionVector* last_vectors;  // of the last frame, raster order
  const MotionVector* last_golden;   // into the golden frame as of the last frame, raster order
  MotionVector* golden_vectors;      // into the golden frame as of this one, raster order
  EncSpeedPlan plan;
  EncDcAbove dc_above;      // the DC prediction state above the macroblocks being coded
  int32_t hand_on_col = 0;  // the macroblock after which the next row may start
  // Under kTuneSsim, what the squared error of each block counts for against its bits: six per
  // macroblock (raster order), the luma blocks' from ssim_block_weights and the chroma blocks'
  // their mean. Empty otherwise (every block counts the same).
  std::vector<float> weights;

  const float* weights_of(int32_t r, int32_t c) const {
    return weights.empty() ? nullptr : &weights[static_cast<size_t>(r * (grid.cols - 6) + c) * 6];
  }
  // The price of a bit against the sums of absolute differences that rank the choices of
  // macroblock (r, c): those scale with the square root of the squared error's weight.
  float rank_lambda(int32_t r, int32_t c) const {
    const float* w = weights_of(r, c);
    if (!w) return lambda;
    return lambda / std::sqrt(0.25f * (w[0] + w[1] + w[2] + w[3]));
  }
  const EncKernels& kern = enc_kernels();  // read once: the measures run per block
  const MotionVector* analysed = nullptr;   // FrameStats::vectors, with plan.analysis_start

  // The prediction of blocks `first`..5 of the choice.
  void predict(const Choice& ch, int32_t r, int32_t c, uint8_t (*pred)[64],
               const KnownLuma* known = nullptr, int first = 0) {
    MotionVector v[6];
    if (ch.mode == kModeFourVectors) {
      for (int k = 0; k < 4; ++k) v[k] = ch.block_mv[k];
      v[4] = v[5] = chroma_vector(ch.block_mv);
    } else {
      for (MotionVector& x : v) x = ch.mv;
    }
    for (int k = first; k < 6; ++k) {
      const uint8_t* same = known && k < 4 ? known->find(ch, k, v[k]) : nullptr;
      if (same)
        std::memcpy(pred[k], same, 64);
      else
        enc_predict_block(refs, r, c, k, ch.mode, v[k], pred[k]);
    }
  }

  // The luma sum of absolute differences of a choice's prediction (or, for intra, of each
  // block's mean). An inter choice's luma prediction is left in `pred` (answering true) unless
  // the reference plane itself served.
  float luma_sad(const Choice& ch, int32_t r, int32_t c, uint8_t (*pred)[64], bool& made,
                 const KnownLuma& known) {
    made = false;
    // A whole-sample vector predicts the reference plane itself where no deblocked copy of it
    // is made (always for the zero vector): its SAD is read there, as the search reads it.
    const bool filtered = refs.settings.profile != 0 && refs.settings.filtered_reference != 0;
    if (plan.rank_by_plane_sad && ch.mode != kModeIntra && ch.mode != kModeFourVectors &&
        (ch.mv.x & 3) == 0 && (ch.mv.y & 3) == 0 && (!filtered || is_zero(ch.mv))) {
      const PlanarFrame& f = kModeReference[ch.mode] == 2 ? *refs.golden : *refs.previous;
      int32_t stride;
      const uint8_t* src = block_source(pic, r, c, 0, stride);
      const uint8_t* ref = f.y + static_cast<ptrdiff_t>(16 * r + ch.mv.y / 4) * f.y_stride +
                           16 * c + ch.mv.x / 4;
      return static_cast<float>(kern.sad(src, stride, ref, f.y_stride, 16, 16));
    }
    if (ch.mode == kModeIntra) {
      uint32_t d = 0;
      for (int k = 0; k < 4; ++k) {
        int32_t stride;
        const uint8_t* src = block_source(pic, r, c, k, stride);
        uint8_t mean[64];
        std::memset(mean, static_cast<int>((block_sum(kern, src, stride) + 32) / 64), 64);
        d += kern.sad(src, stride, mean, 8, 8, 8);
      }
      return static_cast<float>(d);
    }
    for (int k = 0; k < 4; ++k) {
      const MotionVector mv = ch.mode == kModeFourVectors ? ch.block_mv[k] : ch.mv;
      if (const uint8_t* same = known.find(ch, k, mv))
        std::memcpy(pred[k], same, 64);
      else
        enc_predict_block(refs, r, c, k, ch.mode, mv, pred[k]);
    }
    made = true;
    uint32_t d = 0;
    for (int k = 0; k < 4; ++k) {
      int32_t stride;
      const uint8_t* src = block_source(pic, r, c, k, stride);
      d += kern.sad(src, stride, pred[k], 8, 8, 8);
    }
    return static_cast<float>(d);
  }

  float distortion(const uint8_t (*pred)[64], int32_t r, int32_t c, bool intra) {
    uint32_t d = 0;
    if (!intra) {
      int32_t stride;
      const uint8_t* src = block_source(pic, r, c, 0, stride);
      d = kern.satd_mb(src, stride, pred[0]);
    }
    for (int k = intra ? 0 : 4; k < 6; ++k) {
      int32_t stride;
      const uint8_t* src = block_source(pic, r, c, k, stride);
      if (intra) {
        // Only the block's mean is predicted (through the DC), so measure against it.
        const uint32_t sum = block_sum(kern, src, stride);
        uint8_t mean[64];
        std::memset(mean, static_cast<int>((sum + 32) / 64), 64);
        d += kern.satd8(src, stride, mean, 8);
      } else {
        d += kern.satd8(src, stride, pred[k], 8);
      }
    }
    return static_cast<float>(d);
  }

  // Codes the six blocks against their predictions under mode `mode`, starting from the DC
  // contexts in `m` and leaving them past the macroblock; answers the squared error the
  // coefficients leave plus lambda_ssd times their bits.
  float code_residual(MacroblockDesc& mb, const uint8_t (*pred)[64], int32_t r, int32_t c,
                      int32_t mode, EncMbDc& m) {
    const float step = static_cast<float>(kDequantAcBase[q]);
    const int32_t ref = kModeReference[mode];
    const float deadzone = mode == kModeIntra ? 0.34f : 0.26f;
    // Residual blocks this close to their prediction are coded as their DC alone.
    const int32_t dc_only_sad =
        mode == kModeIntra ? 0 : static_cast<int32_t>(plan.dc_only_steps * step);
    const float* w = weights_of(r, c);
    // Under kTuneSsim (the only tune with weights) levels that round away in the inverse
    // transform are not coded: under the other tune's rate control a still picture then takes
    // ever finer quantisers and overshoots its rate.
    const bool drop_vanishing = w != nullptr;
    float cost = 0;
    for (int k = 0; k < 6; ++k) {
      // The block's error counts `weight` times: its bits are priced 1 / weight times as high
      // against it.
      const float weight = w ? w[k] : 1.0f;
      const float block_lambda =
          w ? lambda_ssd / (step * step * weight) : lambda_ssd / (step * step);
      int32_t stride;
      const uint8_t* src = block_source(pic, r, c, k, stride);
      const EncDiffStats ds =
          dc_only_sad > 0 ? kern.diff_stats(src, stride, pred[k]) : EncDiffStats{0, 0, 0};
      if (dc_only_sad > 0 && static_cast<int32_t>(ds.sad) < dc_only_sad) {
        const auto squares = static_cast<int32_t>(ds.squares);
        // The transform's DC is half the sum; by Parseval its terms square to 16 times the
        // residual's.
        const float dc = 0.5f * static_cast<float>(ds.sum);
        const EncBlockResult b =
            enc_code_dc_block(cost_probs, k, ref, dc, 16.0f * static_cast<float>(squares) - dc * dc,
                              q, block_lambda, drop_vanishing, m, mb.blocks[k].coeffs);
        cost += (w ? weight * b.error : b.error) + lambda_ssd * b.bits;
        continue;
      }
      int16_t residual[64];
      kern.residual(src, stride, pred[k], residual);
      float t[64];
      if (plan.fast_blocks)
        kern.fdct_butterfly(residual, t);
      else
        kern.fdct(residual, t);
      const EncBlockResult b =
          plan.fast_blocks
              ? enc_code_block_fast(cost_probs, k, ref, t, q, block_lambda, version, deadzone,
                                    drop_vanishing, m, mb.blocks[k].coeffs)
              : enc_code_block(cost_probs, k, ref, t, q, block_lambda, version, plan.trellis,
                               deadzone, drop_vanishing, m, mb.blocks[k].coeffs);
      cost += (w ? weight * b.error : b.error) + lambda_ssd * b.bits;
    }
    return cost;
  }

  void record(int32_t r, int32_t c, const Choice& ch, RowCoder& row) {
    const size_t at = static_cast<size_t>((r + 3) * grid.cols + c + 3);
    grid.modes[at] = static_cast<uint8_t>(ch.mode);
    grid.vectors[at] = ch.mode == kModeFourVectors ? ch.block_mv[3] : ch.mv;
    row.prev_mode = ch.mode;
  }

  void inter_macroblock(int32_t r, int32_t c, MacroblockDesc& mb, RowCoder& row) {
    // The macroblock coded before the first of a row ends the row above, which other threads
    // may still be deciding: the decisions take the mode above it instead.
    if (c == 0)
      row.prev_mode = r == 0 ? 0 : grid.modes[static_cast<size_t>((r + 2) * grid.cols + 3)];
    const int32_t prev_mode = row.prev_mode;
    VectorCandidates cp;
    const int32_t v = enc_find_candidates(grid, r + 3, c + 3, 1, cp);
    const MotionVector coded_pred = cp.nearest_index <= 1 ? cp.nearest : kZero;
    const auto mode_bits = [&](int32_t m) { return enc_mode_bits(pt, v, prev_mode, m); };

    MotionArea area;
    area.mb_row = r;
    area.mb_col = c;
    area.src = block_source(pic, r, c, 0, area.src_stride);
    const float lambda_mb = rank_lambda(r, c);
    area.lambda = lambda_mb;
    area.vector_cost = &vector_cost;
    area.pred = coded_pred;

    ChoiceList choices;
    const auto add = [&](int32_t m, MotionVector mv, float extra) {
      if (!is_zero(mv) && !enc_vector_in_bounds(refs, area, mv)) return;
      if (plan.merge_same_predictions) {
        // The same prediction under another mode: keep whichever costs fewer bits.
        for (Choice& other : choices)
          if (other.mode != kModeFourVectors && other.mode != kModeIntra &&
              kModeReference[other.mode] == kModeReference[m] && other.mv == mv) {
            if (mode_bits(m) + extra < other.bits) {
              other.mode = m;
              other.bits = mode_bits(m) + extra;
            }
            return;
          }
      }
      Choice ch;
      ch.mode = m;
      ch.mv = mv;
      ch.bits = mode_bits(m) + extra;
      choices.push_back(ch);
    };
    add(kModeInterZero, kZero, 0);
    if (cp.nearest_index < 12) add(kModeInterNearest, cp.nearest, 0);
    if (v == 0) add(kModeInterNear, cp.near, 0);
    // Neighbours already coded in this frame start the search too.
    const size_t left = static_cast<size_t>((r + 3) * grid.cols + c + 2);
    const size_t above = static_cast<size_t>((r + 2) * grid.cols + c + 3);
    // A still area: the zero vector leaves about nothing to code.
    const bool still =
        plan.skip_steps > 0 &&
        static_cast<float>(kern.sad(
            area.src, area.src_stride,
            refs.previous->y + static_cast<ptrdiff_t>(16 * r) * refs.previous->y_stride + 16 * c,
            refs.previous->y_stride, 16, 16)) <
            plan.skip_steps * static_cast<float>(kDequantAcBase[q]);
    area.effort = plan.whole;
    area.effort.good_enough = plan.good_enough_steps * static_cast<float>(kDequantAcBase[q]);
    area.effort.settled = plan.settled_steps * static_cast<float>(kDequantAcBase[q]);
    KnownLuma known;
    MotionResult m16;
    bool m16_predicted = false;
    area.prediction = &known.whole[1].luma[0][0];
    area.predicted = &m16_predicted;
    const size_t here = static_cast<size_t>(r * (grid.cols - 6) + c);
    if (!still && analysed != nullptr)
      m16 = enc_motion_search(refs, area,
                              {kZero, cp.nearest, cp.near, grid.vectors[left], grid.vectors[above],
                               last_vectors[here], analysed[here]},
                              plan.whole_range);
    else if (!still)
      m16 = enc_motion_search(refs, area,
                              {kZero, cp.nearest, cp.near, grid.vectors[left], grid.vectors[above],
                               last_vectors[here]},
                              plan.whole_range);
    area.prediction = nullptr;
    area.predicted = nullptr;
    if (m16_predicted) {
      known.whole[1].have = true;
      known.whole[1].mv = m16.mv;
    }
    // The search's own luma SAD of its vector, when it measured the decoder's prediction so.
    float m16_sad = -1;
    if (m16.cost < 1e30f) {
      const float bits = vector_cost.bits(m16.mv.x - coded_pred.x, m16.mv.y - coded_pred.y);
      add(kModeInterCoded, m16.mv, bits);
      if (plan.rank_by_search_cost && plan.whole.subsample_sad)
        m16_sad = std::max(0.0f, m16.cost - lambda_mb * bits);
    }

    MotionVector golden_pred = kZero;
    // The golden frame lies behind by the motion since it: this frame's motion added to the
    // vector into it as of the last frame. (Without a golden frame apart from the previous
    // one, the motion is the vector into it.)
    const size_t at = static_cast<size_t>(r * (grid.cols - 6) + c);
    const MotionVector moved = m16.cost < 1e30f ? m16.mv : kZero;
    const MotionVector behind{
        static_cast<int16_t>(std::clamp(last_golden[at].x + moved.x, -2048, 2048)),
        static_cast<int16_t>(std::clamp(last_golden[at].y + moved.y, -2048, 2048))};
    golden_vectors[at] = use_golden ? behind : moved;
    if (use_golden && plan.golden_choices && !still) {
      VectorCandidates cg;
      enc_find_candidates(grid, r + 3, c + 3, 2, cg);
      add(kModeGoldenZero, kZero, 0);
      if (cg.nearest_index < 12) add(kModeGoldenNearest, cg.nearest, 0);
      if (!is_zero(cg.near)) add(kModeGoldenNear, cg.near, 0);
      MotionArea g = area;
      g.mode = kModeGoldenCoded;
      g.pred = cg.nearest_index <= 1 ? cg.nearest : kZero;
      golden_pred = g.pred;
      MotionResult mg;
      bool mg_predicted = false;
      g.prediction = &known.whole[2].luma[0][0];
      g.predicted = &mg_predicted;
      if (plan.golden_search)
        mg = enc_motion_search(refs, g, {kZero, cg.nearest, m16.mv, behind}, 8);
      if (mg_predicted) {
        known.whole[2].have = true;
        known.whole[2].mv = mg.mv;
      }
      if (mg.cost < 1e30f) golden_vectors[at] = mg.mv;
      if (mg.cost < 1e30f)
        add(kModeGoldenCoded, mg.mv, vector_cost.bits(mg.mv.x - g.pred.x, mg.mv.y - g.pred.y));
    }

    // Four vectors, when the whole-macroblock match leaves enough to gain.
    if (plan.four_vectors && m16.cost < 1e30f && m16.cost > 6.0f * lambda_mb + 256.0f) {
      Choice ch;
      ch.mode = kModeFourVectors;
      ch.bits = mode_bits(kModeFourVectors);
      bool ok = true;
      for (int k = 0; k < 4 && ok; ++k) {
        MotionArea b = area;
        b.block = k;
        b.src = block_source(pic, r, c, k, b.src_stride);
        b.effort = plan.blocks;
        b.prediction = known.blocks[k];
        b.predicted = &known.have_blocks[k];
        const MotionResult mb8 = enc_motion_search(refs, b, {m16.mv, cp.nearest, kZero}, 4);
        known.block_mv[k] = mb8.mv;
        if (mb8.cost >= 1e30f) {
          ok = false;
          break;
        }
        MotionVector bv = mb8.mv;
        int32_t bm = kModeInterCoded;
        if (is_zero(bv))
          bm = kModeInterZero;
        else if (bv == cp.nearest)
          bm = kModeInterNearest;
        else if (v == 0 && bv == cp.near)
          bm = kModeInterNear;
        ch.block_mode[k] = bm;
        ch.block_mv[k] = bv;
        ch.bits += 2.0f;
        if (bm == kModeInterCoded)
          ch.bits += vector_cost.bits(bv.x - coded_pred.x, bv.y - coded_pred.y);
      }
      if (ok) choices.push_back(ch);
    }

    if (!still) {
      Choice intra;
      intra.mode = kModeIntra;
      intra.bits = mode_bits(kModeIntra) + 24.0f;
      choices.push_back(intra);
    }

    // A transform-domain estimate ranks the choices; the best few are then coded and the one
    // with the lowest squared error plus weighted bits wins.
    // Each choice's prediction, made once for the ranking and kept for the coding.
    alignas(16) uint8_t preds[kMaxChoices][6][64];
    bool predicted[kMaxChoices] = {};
    bool luma_predicted[kMaxChoices] = {};  // the ranking left the luma prediction there
    std::pair<float, size_t> ranked_at[kMaxChoices];
    size_t ranked_n = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
      const Choice& ch = choices[i];
      const bool is_intra = ch.mode == kModeIntra;
      if (plan.rank_by_luma_sad) {
        const bool searched = m16_sad >= 0 && !is_intra && ch.mode != kModeFourVectors &&
                              kModeReference[ch.mode] == 1 && ch.mv == m16.mv;
        const float d =
            searched ? m16_sad : luma_sad(ch, r, c, preds[i], luma_predicted[i], known);
        ranked_at[ranked_n++] = {d + lambda_mb * ch.bits, i};
        continue;
      }
      if (!is_intra) {
        predict(ch, r, c, preds[i], &known);
        predicted[i] = true;
      }
      ranked_at[ranked_n++] = {distortion(preds[i], r, c, is_intra) + lambda_mb * ch.bits, i};
    }
    const auto prediction_of = [&](size_t i) -> const uint8_t(*)[64] {
      if (!predicted[i]) {
        if (choices[i].mode == kModeIntra)
          std::memset(preds[i], 128, sizeof preds[i]);
        else
          predict(choices[i], r, c, preds[i], &known, luma_predicted[i] ? 4 : 0);
        predicted[i] = true;
      }
      return preds[i];
    };
    // In order of estimate (each index once, so the order is unique): insertion into place.
    std::pair<float, size_t>* const ranked = ranked_at;
    for (size_t i = 1; i < ranked_n; ++i)
      for (size_t j = i; j > 0 && ranked[j] < ranked[j - 1]; --j)
        std::swap(ranked[j], ranked[j - 1]);
    float best_cost = 1e30f;
    size_t best = ranked[0].second;
    MacroblockDesc trial;
    const EncMbDc start = enc_dc_load(dc_above, row.dc, c);
    EncMbDc chosen = start;
    const size_t finalists = static_cast<size_t>(plan.finalists);
    const size_t tries = ranked_n < finalists ? ranked_n : finalists;
    if (tries == 1) {
      // Nothing to compare: code the best-ranked choice.
      const Choice& ch = choices[best];
      code_residual(mb, prediction_of(best), r, c, ch.mode, chosen);
    }
    for (size_t n = 0; n < tries && tries > 1; ++n) {
      const Choice& ch = choices[ranked[n].second];
      EncMbDc m = start;
      const float j = code_residual(trial, prediction_of(ranked[n].second), r, c, ch.mode, m) +
                      lambda_ssd * ch.bits;
      if (j < best_cost) {
        best_cost = j;
        best = ranked[n].second;
        chosen = m;
        for (int k = 0; k < 6; ++k) mb.blocks[k] = trial.blocks[k];
      }
    }
    enc_dc_store(dc_above, row.dc, c, chosen, c == hand_on_col);
    const Choice& ch = choices[best];
    contexts[static_cast<size_t>(r * (grid.cols - 6) + c)] = static_cast<uint8_t>(v);
    const auto coded = [&](MotionVector mv, MotionVector from) {
      row.vector_differences.push_back(
          MotionVector{static_cast<int16_t>(mv.x - from.x), static_cast<int16_t>(mv.y - from.y)});
    };
    if (ch.mode == kModeInterCoded) coded(ch.mv, coded_pred);
    if (ch.mode == kModeGoldenCoded) coded(ch.mv, golden_pred);
    if (ch.mode == kModeFourVectors)
      for (int k = 0; k < 4; ++k)
        if (ch.block_mode[k] == kModeInterCoded) coded(ch.block_mv[k], coded_pred);
    mb.mode = ch.mode;
    mb.mv = ch.mv;
    for (int k = 0; k < 4; ++k) {
      mb.block_mode[k] = ch.block_mode[k];
      mb.block_mv[k] = ch.block_mv[k];
    }
    record(r, c, ch, row);
  }

  void key_macroblock(int32_t r, int32_t c, MacroblockDesc& mb, RowCoder& row) {
    uint8_t pred[6][64];
    std::memset(pred, 128, sizeof pred);
    mb.mode = kModeIntra;
    EncMbDc m = enc_dc_load(dc_above, row.dc, c);
    code_residual(mb, pred, r, c, kModeIntra, m);
    enc_dc_store(dc_above, row.dc, c, m, c == hand_on_col);
  }
};

// How far the predictions of every fourth macroblock along its vector of the last frame stray
// from the picture (luma, transform domain), under prediction settings p; with
// `fractional_only`, of those whose vector has a sub-sample part alone.
uint64_t sampled_prediction_cost(const EncoderState& st, const EncPicture& pic,
                                 const PredictSettings& p, bool fractional_only) {
  const EncReferences refs{vp6_reference_frame(st.dec, 1), vp6_reference_frame(st.dec, 2), p,
                           st.mb_rows, st.mb_cols};
  uint64_t sum = 0;
  for (int32_t r = 0; r < st.mb_rows; r += 2)
    for (int32_t c = (r >> 1) & 1; c < st.mb_cols; c += 2) {
      const MotionVector mv = st.last_vectors[static_cast<size_t>(r * st.mb_cols + c)];
      if (fractional_only && (mv.x & 3) == 0 && (mv.y & 3) == 0) continue;
      if (!vp6enc_vector_in_bounds(st.mb_rows, st.mb_cols, r, c, -1, mv)) continue;
      alignas(16) uint8_t pred[4][64];
      for (int32_t k = 0; k < 4; ++k) enc_predict_block(refs, r, c, k, kModeInterCoded, mv, pred[k]);
      int32_t stride;
      const uint8_t* src = block_source(pic, r, c, 0, stride);
      sum += enc_satd_mb(src, stride, pred[0]);
    }
  return sum;
}

// Whether the deblocked reference predicts better than the plain one under settings p
// (deblocking smooths the block edges of a coarse reference, but also detail that lies on
// them).
bool deblocked_reference_pays(const EncoderState& st, const EncPicture& pic, PredictSettings p) {
  p.filtered_reference = 2;
  const uint64_t deblocked = sampled_prediction_cost(st, pic, p, false);
  p.filtered_reference = 0;
  return deblocked < sampled_prediction_cost(st, pic, p, false);
}

// The four-tap bank that predicts the sub-sample vectors best under settings p (its own bank
// unless another does better).
uint8_t best_bank(const EncoderState& st, const EncPicture& pic, PredictSettings p) {
  static constexpr uint8_t kBanks[] = {0, 3, 6, 8, 10, 12, 15};
  const uint8_t current = p.filter_selection;
  uint64_t best_cost = sampled_prediction_cost(st, pic, p, true);
  uint8_t best = current;
  for (const uint8_t b : kBanks) {
    if (b == current) continue;
    p.filter_selection = b;
    if (const uint64_t cost = sampled_prediction_cost(st, pic, p, true); cost < best_cost) {
      best_cost = cost;
      best = b;
    }
  }
  return best;
}

}  // namespace

Vp6Encoder::Vp6Encoder() = default;
Vp6Encoder::~Vp6Encoder() = default;

const EncoderSettings& Vp6Encoder::settings() const { return st_->s; }

int32_t Vp6Encoder::init(const EncoderSettings& s) {
  if (s.width < 16 || s.height < 16 || s.width > 4080 || s.height > 4080 || s.width % 16 ||
      s.height % 16 || s.quantizer < 0 || s.quantizer > 63 || s.bitrate_kbps < 0 || s.profile < 0 ||
      s.profile > 3 || s.version < 6 || s.version > 8 || s.keyint < 1 || s.golden_interval < 0 ||
      !(s.frame_rate > 0) || s.speed < 0 || s.speed > kEncMaxSpeed || s.threads < 1 ||
      s.threads > 64 || s.tune < kTunePsnr || s.tune > kTuneSsim)
    return kEncBadSettings;
  auto st = std::make_unique<EncoderState>();
  st->s = s;
  st->mb_rows = s.height / 16;
  st->mb_cols = s.width / 16;
  st->dec = vp6_create();
  if (!st->dec) return kEncNoMemory;
  if (s.bitrate_kbps > 0)
    rate_init(st->rc, s.bitrate_kbps, s.frame_rate, static_cast<double>(s.width) * s.height, 0,
              s.tune == kTuneSsim);
  st->rc.fresh_scenes = s.tune == kTuneSsim;
  st->analyser.reset(s.width, s.height, s.tune == kTuneSsim && s.bitrate_kbps > 0,
                     enc_speed_plan(s.speed).ssim_model_spacing);
  if (s.luma_only) st->flat.assign(static_cast<size_t>(s.width / 2) * (s.height / 2), 128);
  st_ = std::move(st);
  return kEncOk;
}

void Vp6Encoder::look_ahead(const EncPicture& upcoming) {
  if (st_) st_->ahead.push_back(st_->analyser.analyse(upcoming));
}

const PlanarFrame* Vp6Encoder::reconstruction() const {
  return st_ ? vp6_reference_frame(st_->dec, 1) : nullptr;
}

int32_t Vp6Encoder::encode(const EncPicture& input, std::vector<uint8_t>& packet,
                           EncFrameInfo* info, bool force_key) {
  packet.clear();
  if (!st_) return kEncBadSettings;
  EncoderState& st = *st_;
  const EncoderSettings& s = st.s;
  EncPicture pic = input;
  if (s.luma_only) {
    pic.u = pic.v = st.flat.data();
    pic.uv_stride = s.width / 2;
  }

  FrameStats stats;
  if (st.ahead.empty()) {
    stats = st.analyser.analyse(pic);
  } else {
    stats = st.ahead.front();
    st.ahead.pop_front();
  }
  if (st.frames == 0 && s.passes == 2 && s.bitrate_kbps > 0) {
    st.rc.whole_clip = true;
    st.rc.bits_left = static_cast<double>(st.ahead.size() + 1) * st.rc.frame_bits;
  }
  // Frame types: key frames at the interval and at scene cuts, golden refreshes at theirs.
  int32_t since_key = st.since_key, since_golden = st.since_golden;
  const auto plan = [&](const FrameStats& fs, bool first, bool forced) {
    RateFrame f;
    f.max_q = fs.enough_q;
    f.steep = fs.steep;
    if (s.tune == kTuneSsim) {
      f.ssim = true;
      std::memcpy(f.loss.data(), fs.loss, sizeof fs.loss);
    }
    f.still = s.tune == kTuneSsim && fs.still >= kStillShare && fs.inter <= kStillCost * fs.intra;
    const bool cut = s.scene_cuts && fs.cut && since_key >= kMinCutDistance;
    if (first || forced || since_key >= s.keyint || cut) {
      f.kind = kRateKey;
      f.cost = fs.intra;
      f.boost = kKeyBoost;
      f.cut = cut;
      since_key = 1;
      since_golden = 0;
      return f;
    }
    // Even a picture equal to the last costs bits while the reconstruction still differs from
    // it (after a coarse frame): a share of its detail stands for that.
    f.cost = std::max(fs.inter, kRefineShare * fs.intra);
    if (s.golden_interval > 0 && since_golden >= s.golden_interval) {
      f.kind = kRateGolden;
      f.boost = kGoldenBoost;
      since_golden = 0;
    } else {
      ++since_golden;
    }
    ++since_key;
    return f;
  };
  const RateFrame now = plan(stats, st.frames == 0, force_key);
  const bool key = now.kind == kRateKey;
  const bool refresh = now.kind == kRateGolden;
  int32_t q = s.quantizer;
  if (s.bitrate_kbps > 0) {
    std::vector<RateFrame> next;
    next.reserve(st.ahead.size());
    for (const FrameStats& fs : st.ahead) next.push_back(plan(fs, false, false));
    q = rate_choose(st.rc, now, next.data(), next.size());
  }
  const int32_t base_q = q;
  q = q + now.boost > 63 ? 63 : q + now.boost;

  FrameDesc f;
  WriteHeader& h = f.header;
  h.key = key;
  h.quantizer = q;
  h.separated = true;
  h.version = s.version;
  h.profile = s.profile;
  h.mb_rows = st.mb_rows;
  h.mb_cols = st.mb_cols;
  h.send_filter = key;
  h.filter_mode = 1;
  h.filter_selection = s.version >= 8 ? 8 : 0;
  h.golden_refresh = refresh;
  const EncSpeedPlan speed_plan = enc_speed_plan(s.speed);
  h.filtered_reference =
      !key && s.filtered_reference && s.profile != 0 && speed_plan.deblocked_reference ? 2 : 0;
  h.huffman = s.huffman;
  f.macroblocks.resize(static_cast<size_t>(st.mb_rows) * st.mb_cols);

  const bool have_vectors = st.last_vectors.size() == static_cast<size_t>(st.mb_rows) * st.mb_cols;
  if (!key && s.profile != 0 && have_vectors) {
    // The filter fields persist: an inter frame starts from those in force and sends them
    // when its choices differ.
    const PredictSettings& in_force = st.predict;
    if (s.version >= 8) {
      h.filter_mode = in_force.filter_mode;
      h.variance_threshold = in_force.variance_threshold;
      h.max_vector_code = in_force.max_vector_code;
      h.filter_selection = in_force.filter_selection;
    }
    PredictSettings p = in_force;
    p.quantizer = q;
    if (h.filtered_reference != 0 && speed_plan.filter_choice > 0 &&
        !deblocked_reference_pays(st, pic, p))
      h.filtered_reference = 0;
    p.filtered_reference = static_cast<uint8_t>(h.filtered_reference);
    if (s.version >= 8 && speed_plan.filter_sample > 0) {
      const int32_t n = choose_filter(pic, vp6_reference_frame(st.dec, 1), p, st.mb_rows,
                                      st.mb_cols, st.last_vectors.data(), speed_plan.filter_sample);
      if (n >= 0) {
        const FilterChoice& ch = kFilterChoices[n];
        h.filter_mode = ch.mode;
        h.variance_threshold = ch.variance_threshold;
        h.max_vector_code = 0;
      }
    }
    p.filter_mode = static_cast<uint8_t>(h.filter_mode);
    p.variance_threshold = h.variance_threshold;
    p.max_vector_code = static_cast<uint8_t>(h.max_vector_code);
    if (s.version >= 8 && h.filter_mode != 0 && speed_plan.filter_choice > 1)
      h.filter_selection = best_bank(st, pic, p);
    h.send_filter = s.version >= 8 && (h.filter_mode != in_force.filter_mode ||
                                       h.variance_threshold != in_force.variance_threshold ||
                                       h.max_vector_code != in_force.max_vector_code ||
                                       h.filter_selection != in_force.filter_selection);
  }
  PredictSettings predict = st.predict;
  track_header(predict, h, s.version, s.profile);
  const EncReferences refs{vp6_reference_frame(st.dec, 1), vp6_reference_frame(st.dec, 2), predict,
                           st.mb_rows, st.mb_cols};
  FrameCoder fc{
      refs,      pic, q,  0.0f, 0.0f,    st.writer.probs,         {}, !key && st.since_golden > 0,
      s.version, {},  {}, {},   nullptr, nullptr, nullptr, speed_plan, {}, 0, {}};
  st.last_vectors.resize(f.macroblocks.size());
  fc.last_vectors = st.last_vectors.data();
  if (fc.plan.analysis_start && stats.vectors.size() == f.macroblocks.size())
    fc.analysed = stats.vectors.data();
  st.golden_vectors.resize(f.macroblocks.size());
  std::vector<MotionVector> golden_vectors(f.macroblocks.size());
  fc.last_golden = st.golden_vectors.data();
  fc.golden_vectors = golden_vectors.data();
  const float step = static_cast<float>(kDequantAcBase[q]);
  fc.lambda = 0.6f * step;
  fc.lambda_ssd = 0.11f * step * step;
  if (s.tune == kTuneSsim) {
    std::vector<float> luma;
    ssim_block_weights(pic.y, pic.y_stride, st.mb_rows, st.mb_cols, kSsimWeightStrength,
                       kSsimWeightLimit, luma);
    fc.weights.resize(luma.size() / 4 * 6);
    for (size_t i = 0; i < luma.size() / 4; ++i) {
      const float* l = &luma[4 * i];
      float* w = &fc.weights[6 * i];
      for (int k = 0; k < 4; ++k) w[k] = l[k];
      w[4] = w[5] = 0.25f * (l[0] + l[1] + l[2] + l[3]);
    }
  }
  prob_derive_mode_probs(fc.pt);
  fc.vector_cost.build(fc.pt);
  fc.grid.reset(st.mb_rows, st.mb_cols);
  // The writer's key-frame defaults give the scan order the residual coder looks at.
  if (key) prob_load_key(fc.pt, s.version);
  fc.cost_probs = fc.pt;
  if (!st.writer.have_key) {
    // Before the first frame no probabilities exist; a flat guess serves the estimates.
    std::memset(fc.cost_probs.ac_probs, 128, sizeof fc.cost_probs.ac_probs);
    std::memset(fc.cost_probs.run_probs, 128, sizeof fc.cost_probs.run_probs);
  }
  fc.contexts.assign(f.macroblocks.size(), 0);
  std::vector<RowCoder> rows(static_cast<size_t>(st.mb_rows));
  // A macroblock's candidates reach two macroblocks right in the two rows above.
  constexpr int32_t kLag = 2;
  fc.hand_on_col = std::min(kLag, st.mb_cols - 1);
  enc_dc_frame_start(fc.dc_above, st.mb_cols);
  enc_run_rows(st.mb_rows, st.mb_cols, s.threads, kLag, [&](int32_t r, int32_t c) {
    MacroblockDesc& mb = f.macroblocks[static_cast<size_t>(r * st.mb_cols + c)];
    RowCoder& row = rows[static_cast<size_t>(r)];
    if (c == 0) enc_dc_row_start(row.dc, r == 0 ? nullptr : &rows[static_cast<size_t>(r - 1)].dc);
    if (key)
      fc.key_macroblock(r, c, mb, row);
    else
      fc.inter_macroblock(r, c, mb, row);
  });
  int32_t counts[10] = {};
  uint32_t mode_counts[3][10][10] = {};  // [vector context][previous mode][mode], coding order
  std::vector<MotionVector> vector_differences;
  int32_t prev_mode = 0;
  for (size_t i = 0; i < f.macroblocks.size(); ++i) {
    const int32_t mode = f.macroblocks[i].mode;
    ++counts[mode];
    ++mode_counts[fc.contexts[i]][prev_mode][mode];
    prev_mode = mode;
  }
  for (const RowCoder& row : rows)
    vector_differences.insert(vector_differences.end(), row.vector_differences.begin(),
                              row.vector_differences.end());

  std::vector<MotionVector> vectors_before;
  if (s.bitrate_kbps > 0 && !st.recoding) vectors_before = st.last_vectors;
  for (int32_t r = 0; r < st.mb_rows; ++r)
    for (int32_t c = 0; c < st.mb_cols; ++c)
      st.last_vectors[static_cast<size_t>(r * st.mb_cols + c)] =
          key ? kZero : fc.grid.vectors[static_cast<size_t>((r + 3) * fc.grid.cols + c + 3)];
  if (s.coeff_updates && (key || st.since_key % fc.plan.coeff_update_interval == 0))
    enc_choose_coeff_updates(st.writer, f, key || fc.plan.inter_scan_search,
                             fc.plan.coeff_count_rows);
  if (!key) {
    enc_choose_mode_updates(fc.pt, mode_counts, f.modes);
    enc_choose_mv_updates(fc.pt, vector_differences, f.vectors);
  }

  const Vp6Writer writer_before = st.writer;
  if (const int32_t w = vp6enc_write_frame(st.writer, f, packet); w != kWriteOk) {
    packet.clear();
    // Modes and vectors of a very large inter frame can overflow the 16-bit partition
    // offset; a key frame carries none of them.
    if (w == kWriteTooLarge && !key) {
      st.ahead.push_front(stats);
      return encode(input, packet, info, true);
    }
    return kEncWriteFailed;
  }
  // A frame far over what the model predicted is coded once more, at the quantiser the model
  // chooses from what the frame taught it (the writer and the vectors as they were before).
  if (s.bitrate_kbps > 0 && !st.recoding &&
      rate_recode(st.rc, now, base_q, 8.0 * static_cast<double>(packet.size()))) {
    st.writer = writer_before;
    st.last_vectors = std::move(vectors_before);
    st.ahead.push_front(stats);
    st.recoding = true;
    const int32_t again = encode(input, packet, info, force_key);
    st.recoding = false;
    return again;
  }
  if (vp6_decode(st.dec, packet.data(), static_cast<uint32_t>(packet.size())) != kVp6Ok) {
    packet.clear();
    return kEncDecodeFailed;
  }
  st.predict = predict;
  if (s.bitrate_kbps > 0) rate_update(st.rc, now, base_q, 8.0 * static_cast<double>(packet.size()));
  ++st.frames;
  st.since_key = key ? 1 : st.since_key + 1;
  st.since_golden = key || refresh ? 0 : st.since_golden + 1;
  if (key || refresh)
    std::fill(st.golden_vectors.begin(), st.golden_vectors.end(), kZero);
  else
    st.golden_vectors = std::move(golden_vectors);
  if (info) {
    info->key = key;
    info->golden_refresh = refresh;
    info->quantizer = q;
    info->bytes = packet.size();
    std::memcpy(info->mode_counts, counts, sizeof counts);
  }
  return kEncOk;
}

}  // namespace qdx
