// One-pass rate control from a buffer model.
#include "vp6enc/enc_ratecontrol.h"

#include <cmath>

#include "vp6/syntax.h"

namespace qdx {
namespace {

constexpr double kPower = 1.2;  // bits fall a little faster than the step grows
// A key frame's budget in inter-frame budgets, and how much finer than the last inter frame's
// quantiser it is at least coded: every frame up to the next key frame predicts from it, and a
// coarse one costs more to repair than its own saving.
constexpr double kKeyBudget = 8.0;
constexpr int32_t kKeyFinerBy = 2;

double step(int32_t q) { return kDequantAcBase[q]; }

}  // namespace

void rate_init(RateControl& rc, double bitrate_kbps, double frame_rate, double pixels) {
  rc = RateControl{};
  // Bits x step^power per pixel of moderately detailed synthetic and camera-like clips.
  rc.complexity[0] = 20.0 * pixels;
  rc.complexity[1] = 3.0 * pixels;
  rc.frame_bits = bitrate_kbps * 1000.0 / (frame_rate > 0 ? frame_rate : 25.0);
  rc.buffer_size = rc.frame_bits * (frame_rate > 0 ? 2.0 * frame_rate : 50.0);
}

int32_t rate_choose(const RateControl& rc, bool key, int32_t fallback) {
  const int type = key ? 0 : 1;
  // Spend the surplus (or repay the debt) over about a second of frames.
  double target = rc.frame_bits - rc.buffer / 25.0;
  if (target < 0.25 * rc.frame_bits) target = 0.25 * rc.frame_bits;
  if (target > 3.0 * rc.frame_bits) target = 3.0 * rc.frame_bits;
  if (key) target *= kKeyBudget;
  double c = rc.complexity[type];
  // The other type's measured figure says more about this clip than the seed does.
  if (!rc.seen[type] && rc.seen[1 - type])
    c = key ? rc.complexity[1] * 6.0 : rc.complexity[0] / 6.0;
  if (c <= 0) return fallback;
  int32_t best = 0;
  double best_err = 1e300;
  for (int32_t q = 0; q < 64; ++q) {
    const double bits = c / std::pow(step(q), kPower);
    const double err = std::fabs(std::log(bits / target));
    if (err < best_err) {
      best_err = err;
      best = q;
    }
  }
  // Inter frames move gently so that the picture quality does not pump.
  const int32_t last = rc.last_q[type];
  if (!key && last >= 0) {
    if (best > last + 6) best = last + 6;
    if (best < last - 6) best = last - 6;
  }
  if (key && rc.last_q[1] >= 0 && best < rc.last_q[1] + kKeyFinerBy)
    best = rc.last_q[1] + kKeyFinerBy > 63 ? 63 : rc.last_q[1] + kKeyFinerBy;
  return best;
}

void rate_update(RateControl& rc, bool key, int32_t q, double bits) {
  const int type = key ? 0 : 1;
  const double c = bits * std::pow(step(q), kPower);
  rc.complexity[type] = rc.seen[type] ? 0.5 * rc.complexity[type] + 0.5 * c : c;
  rc.seen[type] = true;
  rc.last_q[type] = q;
  rc.buffer += bits - rc.frame_bits;
  if (rc.buffer < -rc.buffer_size) rc.buffer = -rc.buffer_size;
}

}  // namespace qdx
