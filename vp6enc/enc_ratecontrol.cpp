// Rate control from a learned rate model: predicted bits of the frames around the current one
// against the budget of that window.
#include "vp6enc/enc_ratecontrol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "vp6/syntax.h"

namespace qdx {
namespace {

constexpr int32_t kReferenceQ = 40;
constexpr size_t kPastFrames = 30;  // inter frames the one-pass window looks back on
constexpr double kLearn = 0.4;      // weight of the newest frame in the learned ratio
// In one pass a key frame may spend this many inter-frame budgets before its debt is repaid.
constexpr double kKeyBudget = 8.0;
constexpr double kMaxInterBudgets = 4.0;
// Frames whose quality the quality of a key frame and of a golden frame stands for.
constexpr double kKeyWeight = 6.0;
constexpr double kGoldenWeight = 3.0;
constexpr int32_t kMaxFinerSteps = 3;
constexpr int32_t kMaxCoarserSteps = 4;
// The share of the budget left below which the quantiser may grow coarser at any pace.
constexpr double kShortOfBits = 0.7;
constexpr size_t kMaxWindow = 600;  // frames ahead a two-pass decision looks at
constexpr double kSavedSeconds = 2.0;
// Two passes aimed at SSIM: a frame's value is this share of its predicted SSIM (in units
// of 1 - SSIM times kSsimScale, which camera-like content's squared error term matches about
// step for step) and the rest the squared error's log; all SSIM spent noise's bits at the
// cost of the squared error elsewhere (and left bits unspent at the top rates).
constexpr double kSsimShare = 0.25;
constexpr double kSsimScale = 100.0;
// Two passes: a still picture is coded again where the budget affords this many steps finer
// than its reference; else it is coded this many steps coarser, which leaves the reference as
// it is.
constexpr int32_t kRefineSteps = 2;
constexpr int32_t kCoastSteps = 3;
const double kFreshSurprise = std::log(2.0);
// A frame is coded again when it took more than this many times its kind's share of budgets
// (kKeyBudget, kMaxInterBudgets) and more than kRecodeSurprise times its prediction.
constexpr double kRecodeShares = 8.0;
constexpr double kRecodeSurprise = 2.0;
// One pass: savings are spent over this share of the horizon (a debt over all of it), so that
// the bits frames held at their limit left unspent reach the frames soon after them.
constexpr double kSavingsHorizon = 0.5;
// Learned bits per unit of cost at the reference quantiser of camera-like content, by kind
// (photographs' key frames teach 0.08 to 0.16, less at finer quantisers and larger pictures;
// a seed above that put the first key frame at half its budgets and a coarser quantiser than
// the inter frames that had to repair it).
constexpr double kSeedRatio[3] = {0.13, 0.1, 0.15};
// An inter frame's learned ratio against the key frame's before it, on camera-like content.
constexpr double kInterOfKey = 0.2;

// ln of the bits at quantiser q relative to the reference quantiser. Bits grow with the
// quantiser step's inverse by a power that rises from about 0.4 at the coarsest steps (where
// modes and vectors dominate) to about 2 at the finest.
const std::array<double, 64>& log_rate_shape() {
  static const std::array<double, 64> table = [] {
    std::array<double, 64> t{};
    t[0] = 0;
    for (int32_t q = 1; q < 64; ++q) {
      const double a = std::log(static_cast<double>(kDequantAcBase[q - 1]));
      const double b = std::log(static_cast<double>(kDequantAcBase[q]));
      const double slope = std::fmax(0.4, 3.53 - 0.78 * 0.5 * (a + b));
      t[static_cast<size_t>(q)] = t[static_cast<size_t>(q - 1)] + slope * (a - b);
    }
    const double ref = t[kReferenceQ];
    for (double& v : t) v -= ref;
    return t;
  }();
  return table;
}

int32_t clamp_q(int32_t q) { return q < 0 ? 0 : (q > 63 ? 63 : q); }

// The bits' factor exp(steepness x shape) by quantiser, for steepnesses 1 .. 4 on a grid.
constexpr double kSteepStep = 0.05;
constexpr int32_t kSteepCount = 61;
const double* rate_factors(double steep) {
  static const std::vector<double> table = [] {
    std::vector<double> t(static_cast<size_t>(kSteepCount) * 64);
    for (int32_t k = 0; k < kSteepCount; ++k)
      for (size_t q = 0; q < 64; ++q)
        t[static_cast<size_t>(k) * 64 + q] = std::exp((1 + kSteepStep * k) * log_rate_shape()[q]);
    return t;
  }();
  const auto k = static_cast<int32_t>(std::lround((steep - 1) / kSteepStep));
  return table.data() + static_cast<size_t>(std::clamp(k, 0, kSteepCount - 1)) * 64;
}

double rate_factor(const RateFrame& f, int32_t q) {
  return rate_factors(f.steep)[static_cast<size_t>(clamp_q(q + f.boost))];
}

double ratio_of(const RateControl& rc, int32_t kind) {
  if (rc.seen[kind]) return rc.ratio[kind];
  // A golden frame is an inter frame with more to repair; each says something of the other.
  if (kind == kRateGolden && rc.seen[kRateInter]) return 1.5 * rc.ratio[kRateInter];
  if (kind == kRateInter && rc.seen[kRateGolden]) return rc.ratio[kRateGolden] / 1.5;
  // Before the first inter frame the key frame's ratio says most of the content's scale.
  if (kind != kRateKey && rc.seen[kRateKey])
    return (kind == kRateGolden ? 1.5 : 1.0) * kInterOfKey * rc.ratio[kRateKey];
  return kSeedRatio[kind];
}

}  // namespace

double rate_predict(const RateControl& rc, const RateFrame& f, int32_t q) {
  return rc.overhead + ratio_of(rc, f.kind) * f.cost * rate_factor(f, q);
}

void rate_init(RateControl& rc, double bitrate_kbps, double frame_rate, double pixels,
               int64_t frames, bool keep_savings) {
  rc = RateControl{};
  const double fps = frame_rate > 0 ? frame_rate : 25.0;
  rc.frame_bits = bitrate_kbps * 1000.0 / fps;
  rc.horizon = fps;
  rc.savings = (keep_savings ? kSavedSeconds : 1.0) * fps;
  rc.overhead = 0.35 * pixels / 256.0;
  for (int k = 0; k < 3; ++k) rc.ratio[k] = kSeedRatio[k];
  rc.whole_clip = frames > 0;
  rc.bits_left = static_cast<double>(frames) * rc.frame_bits;
}

namespace {

// A frame of the window: bits at quantiser q are overhead + scale x exp(shape[q + boost]).
struct WindowFrame {
  double scale;
  int32_t boost;
  double weight;       // how many frames the picture's quality serves
  int32_t max_q;       // the finest quantiser (with the boost) worth its bits
  const double* rate;  // the bits' factor by quantiser (with the boost)
  const float* loss;   // predicted 1 - SSIM by quantiser, or null
};

double kind_weight(int32_t kind) {
  return kind == kRateKey ? kKeyWeight : (kind == kRateGolden ? kGoldenWeight : 1.0);
}

// Per quantiser the quality term -2 ln step (the log of the squared error), tabulated once.
const std::array<double, 64>& quality_terms() {
  static const std::array<double, 64> t = [] {
    std::array<double, 64> q{};
    for (size_t i = 0; i < 64; ++i) q[i] = -2.0 * std::log(static_cast<double>(kDequantAcBase[i]));
    return q;
  }();
  return t;
}

// The quantiser that maximises the frame's weighted quality less lambda times its bits.
int32_t best_for(const WindowFrame& f, double lambda) {
  const std::array<double, 64>& quality = quality_terms();
  int32_t best = 0;
  double best_j = -1e300;
  const int32_t top = clamp_q(f.max_q - f.boost);
  for (int32_t q = 0; q <= top; ++q) {
    const auto c = static_cast<size_t>(clamp_q(q + f.boost));
    const double value = f.loss ? (1 - kSsimShare) * quality[c] -
                                      kSsimShare * kSsimScale * static_cast<double>(f.loss[c])
                                : quality[c];
    const double j = f.weight * value - lambda * f.scale * f.rate[c];
    if (j > best_j) {
      best_j = j;
      best = q;
    }
  }
  return best;
}

double bits_at(const WindowFrame& f, double overhead, int32_t q) {
  return overhead + f.scale * f.rate[static_cast<size_t>(clamp_q(q + f.boost))];
}

}  // namespace

int32_t rate_choose(const RateControl& rc, const RateFrame& now, const RateFrame* ahead,
                    size_t ahead_count) {
  std::vector<WindowFrame> window;
  window.reserve(1 + ahead_count + rc.past.size());
  const auto known = [&](const RateFrame& f) {
    window.push_back(WindowFrame{ratio_of(rc, f.kind) * f.cost, f.boost, kind_weight(f.kind),
                                 f.max_q, rate_factors(f.steep),
                                 rc.whole_clip && f.ssim ? f.loss.data() : nullptr});
  };
  known(now);
  size_t count = ahead_count;
  if (rc.whole_clip && count > kMaxWindow) count = kMaxWindow;
  for (size_t i = 0; i < count; ++i) known(ahead[i]);
  // A still picture after another frame in view will be left as that frame coded it: its
  // quality is that frame's, which serves one frame more, at almost no bits.
  if (rc.whole_clip)
    for (size_t i = count; i > 0; --i)
      if (ahead[i - 1].still) {
        window[i - 1].weight += window[i].weight;
        window[i].weight = 0;
        window[i].scale = 0;
      }
  // Frames already coded stand for what is to come: their own bits, moved to the quantiser.
  if (!rc.whole_clip)
    for (const RateFrame& f : rc.past)
      window.push_back(WindowFrame{std::fmax(f.bits - rc.overhead, 0.0) / rate_factor(f, f.q),
                                   f.boost, kind_weight(f.kind), f.max_q, rate_factors(f.steep),
                                   rc.whole_clip && f.ssim ? f.loss.data() : nullptr});
  const double n = static_cast<double>(window.size());
  double budget = 0;
  if (rc.whole_clip) {
    // The budget left, shared evenly among the frames left, for the frames in view.
    budget = rc.bits_left * n / static_cast<double>(1 + ahead_count);
  } else {
    double keys = now.kind == kRateKey ? 1 : 0;
    for (size_t i = 0; i < ahead_count; ++i) keys += ahead[i].kind == kRateKey ? 1 : 0;
    // The debt is evened out over the horizon, the surplus over part of it.
    const double horizon = rc.buffer < 0 ? kSavingsHorizon * rc.horizon : rc.horizon;
    budget =
        (n + (kKeyBudget - 1) * keys) * rc.frame_bits - rc.buffer * std::fmin(1.0, n / horizon);
  }
  if (budget < 0.2 * n * rc.frame_bits) budget = 0.2 * n * rc.frame_bits;
  const auto total = [&](double lambda) {
    double sum = 0;
    for (const WindowFrame& f : window) sum += bits_at(f, rc.overhead, best_for(f, lambda));
    return sum;
  };
  // Bits fall as lambda grows: bisect its logarithm.
  double lo = std::log(1e-9), hi = std::log(1e3);
  for (int i = 0; i < 28; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (total(std::exp(mid)) > budget)
      lo = mid;
    else
      hi = mid;
  }
  int32_t best = best_for(window[0], std::exp(hi));
  // A reference coarser than the frame leaves its own error to repair, which the analysis of
  // the source pictures does not see: the quantiser grows finer by a few steps a frame.
  if (now.kind != kRateKey && rc.last_q >= 0 && best > rc.last_q + kMaxFinerSteps)
    best = rc.last_q + kMaxFinerSteps;
  // Within a scene the quality moves gently: the analysis misjudges single frames (a pan at a
  // fraction of a sample) and a picture coarser than its neighbours costs its successors.
  // In two passes that gives way when the budget of the frames left runs short: the rate
  // comes first. (In one pass a debt is repaid over the horizon instead: letting the quality
  // drop at once there costs more in SSIM than it brings in rate.)
  const bool short_of_bits =
      rc.whole_clip &&
      rc.bits_left < kShortOfBits * rc.frame_bits * static_cast<double>(1 + ahead_count);
  if (!short_of_bits && now.kind != kRateKey && rc.last_q >= 0 &&
      best < rc.last_q - kMaxCoarserSteps)
    best = rc.last_q - kMaxCoarserSteps;
  // No frame may take many budgets at once: a model misled by new content (a cut to noise)
  // would leave a debt that starves the frames after it.
  const double cap = (now.kind == kRateKey ? 2 * kKeyBudget : kMaxInterBudgets) * rc.frame_bits;
  while (best > 0 && rate_predict(rc, now, best) > cap) --best;
  // Every frame until the next key frame predicts from it: within a scene, never coarser than
  // the last frame.
  if (now.kind == kRateKey && !now.cut && rc.last_q >= 0 && best < rc.last_q) best = rc.last_q;
  // Whatever the pace: no finer than the picture is worth.
  if (best + now.boost > now.max_q) best = std::max(0, now.max_q - now.boost);
  // A still picture whose reference is about as good as the budget allows is left as it is.
  if (rc.whole_clip && now.still && rc.ref_q >= 0 && best + now.boost < rc.ref_q + kRefineSteps)
    best = std::max(0, rc.ref_q - kCoastSteps - now.boost);
  return best;
}

bool rate_recode(RateControl& rc, const RateFrame& f, int32_t q, double bits) {
  // In one pass the buffer repays a surprise over the horizon (and a recode there took the
  // finest steps from still pictures where they paid); in two the frames left are planned on
  // the model, and one frame's many budgets starve them.
  if (!rc.whole_clip) return false;
  const double share = f.kind == kRateKey ? kKeyBudget : kMaxInterBudgets;
  const double content = bits - rc.overhead;
  if (bits <= kRecodeShares * share * rc.frame_bits ||
      bits <= kRecodeSurprise * rate_predict(rc, f, q) || !(f.cost > 0) || content <= 0)
    return false;
  rc.ratio[f.kind] = content / (f.cost * rate_factor(f, q));
  rc.seen[f.kind] = true;
  return true;
}

void rate_update(RateControl& rc, const RateFrame& f, int32_t q, double bits) {
  // A still picture left as its reference says nothing of the model.
  if (rc.whole_clip && f.still && rc.ref_q >= 0 && q + f.boost < rc.ref_q) {
    rc.buffer += bits - rc.frame_bits;
    rc.bits_left -= bits;
    return;
  }
  rc.ref_q = clamp_q(q + f.boost);
  const double content = bits - rc.overhead;
  if (f.cost > 0 && content > 0) {
    const double obs = content / (f.cost * rate_factor(f, q));
    const double before = ratio_of(rc, f.kind);
    // In two passes the first inter frame of a scene that the model misjudged by more than
    // twice (noise after a cut, which the half-size analysis misses) replaces what came
    // before the cut. (In one pass the frames after it would then spend too little of the
    // savings.)
    const bool fresh = rc.whole_clip && rc.fresh_scenes && f.kind == kRateInter &&
                       rc.scene_inter == 0 && std::fabs(std::log(obs / before)) > kFreshSurprise;
    rc.ratio[f.kind] =
        rc.seen[f.kind] && !fresh
            ? std::exp((1 - kLearn) * std::log(rc.ratio[f.kind]) + kLearn * std::log(obs))
            : obs;
    // Inter and golden frames code the same content: what one says of the content's scale
    // holds for the other, whose frames come more rarely.
    const int32_t other = f.kind == kRateInter ? kRateGolden : kRateInter;
    if (f.kind != kRateKey && rc.seen[other]) rc.ratio[other] *= rc.ratio[f.kind] / before;
    // The first frame of a new scene shows how far its content's scale lies from what the
    // model expected; the inter frames that follow start from that (half-trusted) surprise.
    if (f.kind == kRateKey && f.cut && rc.seen[kRateKey]) {
      const double surprise = std::sqrt(obs / before);
      for (int32_t k : {kRateInter, kRateGolden})
        if (rc.seen[k]) rc.ratio[k] *= surprise;
    }
    rc.seen[f.kind] = true;
  }
  rc.buffer += bits - rc.frame_bits;
  if (rc.buffer < -rc.savings * rc.frame_bits) rc.buffer = -rc.savings * rc.frame_bits;
  rc.bits_left -= bits;
  if (f.kind == kRateKey && f.cut) {
    // The frames before a cut say nothing of the scene after it.
    rc.past.clear();
    rc.last_q = -1;
    rc.scene_inter = 0;
  }
  if (f.kind == kRateInter) ++rc.scene_inter;
  if (f.kind != kRateKey) {
    rc.past.push_back(f);
    rc.past.back().bits = bits;
    rc.past.back().q = q;
    if (rc.past.size() > kPastFrames) rc.past.erase(rc.past.begin());
    rc.last_q = q;
  }
}

}  // namespace qdx
