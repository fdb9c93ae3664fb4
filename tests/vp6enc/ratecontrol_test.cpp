// Rate control: key frames are never coarser than the inter frames of their scene, a frame far
// over its prediction is coded again, the learned model brings a clip to its target whatever
// the content's true cost, in one pass with or without a look-ahead and in two, two passes code a scene at a steady quantiser and leave
// still pictures as their reference coded them.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "vp6enc/enc_ratecontrol.h"

namespace qdx {
namespace {

TEST(RateControl, KeyFrameIsAtLeastAsFineAsTheInterFramesBeforeIt) {
  struct Case {
    int32_t inter_q;
    int32_t min_key_q;
  };
  for (const Case& c : {Case{10, 12}, Case{40, 42}, Case{62, 63}, Case{63, 63}}) {
    RateControl rc;
    rate_init(rc, 800, 30, 640.0 * 480);
    // A first key frame far over its budget makes the model expect costly key frames.
    const RateFrame key{kRateKey, 1.0e6, 4};
    rate_update(rc, key, 20, 4.0e6);
    for (int i = 0; i < 10; ++i)
      rate_update(rc, RateFrame{kRateInter, 1.0e5}, c.inter_q, rc.frame_bits);
    const int32_t key_q = rate_choose(rc, key, nullptr, 0) + key.boost;
    EXPECT_GE(std::min(key_q, 63), c.min_key_q) << c.inter_q;
  }
}

TEST(RateControl, KeyFrameGetsSeveralInterBudgets) {
  RateControl rc;
  rate_init(rc, 800, 30, 640.0 * 480);
  // Equal cost for both kinds: the key frame's larger budget buys a finer quantiser.
  rate_update(rc, RateFrame{kRateKey, 1.0e5}, 30, 1.0e5);
  rate_update(rc, RateFrame{kRateInter, 1.0e5}, 30, 1.0e5);
  rc.buffer = 0;
  EXPECT_GT(rate_choose(rc, RateFrame{kRateKey, 1.0e5}, nullptr, 0),
            rate_choose(rc, RateFrame{kRateInter, 1.0e5}, nullptr, 0) + 4);
}

TEST(RateControl, FirstInterFrameStartsFromTheKeyFramesScale) {
  // Equal bits for key frames of costs four times apart: the content of the second is cheaper
  // per unit of cost, and so is the inter frame after it, which comes finer; both inter frames
  // are expected near their budget, not at many times it.
  int32_t q[2] = {};
  for (int i = 0; i < 2; ++i) {
    RateControl rc;
    rate_init(rc, 800, 30, 640.0 * 480);
    rate_update(rc, RateFrame{kRateKey, i == 0 ? 1.0e6 : 4.0e6, 4}, 30, 6 * rc.frame_bits);
    const RateFrame inter{kRateInter, 2.0e5};
    q[i] = rate_choose(rc, inter, nullptr, 0);
    EXPECT_GT(q[i], 0) << i;
    EXPECT_LT(rate_predict(rc, inter, q[i]), 2 * rc.frame_bits) << i;
  }
  EXPECT_GT(q[1], q[0] + 3);
}

TEST(RateControl, TwoPassesCodeAFrameFarOverItsPredictionAgainCoarser) {
  // Inter frames that cost next to nothing (a still picture) teach the model a tiny scale; a
  // frame that then takes many budgets is coded again, at a quantiser the model now puts
  // within a frame's budgets. Frames near their prediction, or within their share of budgets,
  // are kept, and so is every frame in one pass.
  RateControl rc;
  rate_init(rc, 1200, 30, 640.0 * 480, 240);
  rate_update(rc, RateFrame{kRateKey, 8.0e5, 4}, 40, 6 * rc.frame_bits);
  const RateFrame f{kRateInter, 1.0e5};
  for (int i = 0; i < 10; ++i) rate_update(rc, f, 60, rc.overhead + 10);
  const std::vector<RateFrame> ahead(229, f);
  const int32_t q = rate_choose(rc, f, ahead.data(), ahead.size());
  const double predicted = rate_predict(rc, f, q);
  EXPECT_FALSE(rate_recode(rc, f, q, 1.5 * predicted));
  EXPECT_FALSE(rate_recode(rc, f, q, 20 * rc.frame_bits));
  RateControl one_pass = rc;
  one_pass.whole_clip = false;
  EXPECT_FALSE(rate_recode(one_pass, f, q, 60 * rc.frame_bits));
  const RateControl before = rc;
  ASSERT_TRUE(rate_recode(rc, f, q, 60 * rc.frame_bits));
  EXPECT_EQ(rc.bits_left, before.bits_left);  // nothing accounted
  const int32_t again = rate_choose(rc, f, ahead.data(), ahead.size());
  EXPECT_LT(again, q);
  EXPECT_LE(rate_predict(rc, f, again), 4 * rc.frame_bits);
}

// A stand-in for the encoder: bits follow the model's own shape at a scale the rate control
// does not know, which changes at a scene cut.
struct Simulated {
  double scale;
  double bits(const RateControl& shape_of, const RateFrame& f, int32_t q) const {
    RateControl unit = shape_of;
    for (double& r : unit.ratio) r = 1.0;
    for (bool& s : unit.seen) s = true;
    return unit.overhead + scale * (rate_predict(unit, f, q) - unit.overhead);
  }
};

struct SimRun {
  double kbps = 0;
  std::vector<int32_t> q;
};

// 240 frames at 30 fps: a key frame, 119 inter frames, a cut to content 1.5 times as costly
// (and 1.5 times the unknown scale), with every `golden`th frame a golden refresh.
SimRun simulate(double kbps, size_t look_ahead, bool two_pass) {
  std::vector<RateFrame> clip;
  std::vector<double> scale;
  for (int i = 0; i < 240; ++i) {
    RateFrame f;
    const bool second = i >= 120;
    f.kind = i == 0 || i == 120 ? kRateKey : (i % 16 == 0 ? kRateGolden : kRateInter);
    f.boost = f.kind == kRateInter ? 0 : 4;
    f.cut = i == 120;
    f.cost = (f.kind == kRateKey ? 8.0e5 : 1.0e5) * (second ? 1.5 : 1);
    clip.push_back(f);
    scale.push_back(second ? 0.3 : 0.2);
  }
  RateControl rc;
  rate_init(rc, kbps, 30, 640.0 * 480, two_pass ? 240 : 0);
  SimRun run;
  double bits = 0;
  for (size_t i = 0; i < clip.size(); ++i) {
    const size_t n = two_pass ? clip.size() - i - 1 : std::min(look_ahead, clip.size() - i - 1);
    const int32_t q = rate_choose(rc, clip[i], clip.data() + i + 1, n);
    const double b = Simulated{scale[i]}.bits(rc, clip[i], q);
    rate_update(rc, clip[i], q, b);
    bits += b;
    run.q.push_back(q);
  }
  run.kbps = bits * 30 / 240 / 1000;
  return run;
}

TEST(RateControl, LearnedModelReachesTheTargetInOneAndTwoPasses) {
  for (double kbps : {1200.0, 3000.0, 8000.0}) {
    for (const auto& [ahead, two] : {std::pair<size_t, bool>{0, false}, {8, false}, {0, true}}) {
      const SimRun r = simulate(kbps, ahead, two);
      EXPECT_NEAR(r.kbps, kbps, (two ? 0.03 : 0.08) * kbps) << kbps << " " << ahead << " " << two;
    }
  }
}

TEST(RateControl, NoFrameIsFinerThanItsLimit) {
  // A budget that would buy the finest quantiser: the limit holds for every kind, in one pass
  // and in two, also where a frame's boost or the pace from the last frame would pass it.
  for (const bool two_pass : {false, true})
    for (const int32_t kind : {kRateKey, kRateInter, kRateGolden}) {
      RateControl rc;
      rate_init(rc, 100000, 30, 640.0 * 480, two_pass ? 30 : 0);
      rate_update(rc, RateFrame{kRateInter, 1.0e3}, 63, 1.0e3);
      RateFrame f{kind, 1.0e3, kind == kRateInter ? 0 : 4};
      f.max_q = 41;
      std::vector<RateFrame> ahead(two_pass ? 28 : 0, f);
      EXPECT_EQ(rate_choose(rc, f, ahead.data(), ahead.size()) + f.boost, 41)
          << kind << " " << two_pass;
    }
}

TEST(RateControl, SavingsFromLimitedFramesGoToTheFramesAfterThem) {
  // Sixty frames held at a coarse limit leave most of their budget unspent; with savings kept
  // the thirty frames after them spend more (up to two seconds' worth of budgets instead of
  // one), and the whole stays within its budget.
  double after[2] = {};
  for (const bool keep : {false, true}) {
    RateControl rc;
    rate_init(rc, 1200, 30, 640.0 * 480, 0, keep);
    RateFrame limited{kRateInter, 1.0e5};
    limited.max_q = 10;
    double bits = 0;
    for (int i = 0; i < 90; ++i) {
      const RateFrame& f = i < 60 ? limited : RateFrame{kRateInter, 1.0e5};
      const int32_t q = rate_choose(rc, f, nullptr, 0);
      if (i < 60) {
        EXPECT_LE(q, 10);
      }
      const double b = Simulated{0.2}.bits(rc, f, q);
      rate_update(rc, f, q, b);
      bits += b;
      if (i >= 60) after[keep] += b;
    }
    EXPECT_LT(bits, 90 * rc.frame_bits) << keep;
  }
  EXPECT_GT(after[1], 1.15 * after[0]);
}

TEST(RateControl, TwoPassesKeepTheQuantiserSteadyWithinAScene) {
  const SimRun r = simulate(3000, 0, true);
  // Past the first frames (while the scale is learned), every inter frame of a scene is coded
  // within two steps of the others.
  for (const auto& [from, to] : {std::pair{20, 119}, std::pair{140, 239}}) {
    int32_t lo = 63, hi = 0;
    for (int i = from; i <= to; ++i) {
      if (i % 16 == 0) continue;  // golden frames are coded finer
      lo = std::min(lo, r.q[static_cast<size_t>(i)]);
      hi = std::max(hi, r.q[static_cast<size_t>(i)]);
    }
    EXPECT_LE(hi - lo, 2) << from;
  }
}

TEST(RateControl, TwoPassesLeaveStillPicturesAsTheirReference) {
  // A key frame, 29 cheap inter frames and 30 costly ones. When the cheap ones are still
  // pictures, the key frame that stands for them is coded finer, they are coded coarser than
  // their reference (which leaves it as it is, at almost no bits), and the frames after them
  // get the bits.
  struct Run {
    std::vector<int32_t> q;
    int32_t left = 0;  // still pictures coded coarser than their reference
    double bits = 0, budget = 0;
  };
  const auto run = [](bool still) {
    std::vector<RateFrame> clip(60);
    for (size_t i = 0; i < clip.size(); ++i) {
      clip[i].kind = i == 0 ? kRateKey : kRateInter;
      clip[i].boost = i == 0 ? 4 : 0;
      clip[i].cost = i == 0 ? 8.0e5 : (i < 30 ? 1.0e4 : 1.0e5);
      clip[i].still = still && i > 0 && i < 30;
    }
    RateControl rc;
    rate_init(rc, 1200, 30, 640.0 * 480, 60);
    Run r;
    r.budget = 60 * rc.frame_bits;
    int32_t ref = 0;
    for (size_t i = 0; i < clip.size(); ++i) {
      const int32_t q = rate_choose(rc, clip[i], clip.data() + i + 1, clip.size() - i - 1);
      const bool left = clip[i].still && q + clip[i].boost < ref;
      const double b = left ? rc.overhead : Simulated{0.2}.bits(rc, clip[i], q);
      if (!left) ref = q + clip[i].boost;
      r.left += left ? 1 : 0;
      rate_update(rc, clip[i], q, b);
      r.q.push_back(q);
      r.bits += b;
    }
    return r;
  };
  const Run moving = run(false), still = run(true);
  EXPECT_GT(still.q[0], moving.q[0]);
  EXPECT_GE(still.left, 28);  // after one more pass at a finer step at most
  EXPECT_EQ(moving.left, 0);
  EXPECT_GT(still.q[45], moving.q[45]);
  EXPECT_LT(still.bits, 1.02 * still.budget);
}

TEST(RateControl, TwoPassesAimedAtSsimSpendWhereABitGainsMostSsim) {
  // Thirty frames of like cost, half of them with a predicted SSIM loss that falls steeply as
  // the quantiser grows finer (noise), half with a flat one: aimed at SSIM, the steep ones
  // get finer steps than the flat ones (and than when the squared error counts alone), and
  // the whole stays within its budget.
  const auto run = [](bool ssim) {
    std::vector<RateFrame> clip(30);
    for (size_t i = 0; i < clip.size(); ++i) {
      clip[i].cost = 1.0e5;
      clip[i].ssim = ssim;
      for (size_t q = 0; q < 64; ++q)
        clip[i].loss[q] =
            static_cast<float>((i % 2 ? 0.3 : 0.01) * (63.0 - static_cast<double>(q)) / 63.0);
    }
    RateControl rc;
    rate_init(rc, 1200, 30, 640.0 * 480, 30);
    std::vector<int32_t> qs;
    double bits = 0;
    for (size_t i = 0; i < clip.size(); ++i) {
      const int32_t q = rate_choose(rc, clip[i], clip.data() + i + 1, clip.size() - i - 1);
      const double b = Simulated{0.2}.bits(rc, clip[i], q);
      rate_update(rc, clip[i], q, b);
      qs.push_back(q);
      bits += b;
    }
    EXPECT_LT(bits, 1.02 * 30 * rc.frame_bits) << ssim;
    return qs;
  };
  const std::vector<int32_t> mse = run(false), ssim = run(true);
  EXPECT_GT(ssim[21], ssim[20] + 2);
  EXPECT_GT(ssim[21], mse[21]);
}

}  // namespace
}  // namespace qdx
