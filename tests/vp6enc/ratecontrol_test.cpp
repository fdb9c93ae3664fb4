// Rate control: a key frame, which every later frame predicts from, is never coded coarser
// than the inter frames before it, however expensive the clip's key frames have been.
#include <gtest/gtest.h>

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
    rate_update(rc, true, 20, 4.0e6);
    for (int i = 0; i < 10; ++i) rate_update(rc, false, c.inter_q, rc.frame_bits);
    const int32_t key_q = rate_choose(rc, true, 30);
    EXPECT_GE(key_q, c.min_key_q) << c.inter_q;
    EXPECT_LE(key_q, 63) << c.inter_q;
  }
}

TEST(RateControl, KeyFrameGetsSeveralInterBudgets) {
  RateControl rc;
  rate_init(rc, 800, 30, 640.0 * 480);
  // Equal complexity for both types: the key frame's larger budget buys a finer quantiser.
  rate_update(rc, true, 30, 1.0e5);
  rate_update(rc, false, 30, 1.0e5);
  rc.buffer = 0;
  EXPECT_GT(rate_choose(rc, true, 30), rate_choose(rc, false, 30) + 4);
}

}  // namespace
}  // namespace qdx
