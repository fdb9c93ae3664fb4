// The filters of the SSSE3 and AVX2 sub-sample predictors as byte-pair taps, for multiplying
// pairs of unsigned samples by pairs of signed taps in one step. Plain values, no intrinsics:
// each version broadcasts them into its own registers. The functions have internal linkage, so
// that each file keeps the copy compiled with its own instruction set.
//
// Fraction 0 weighs the sample itself by 128 alone (no signed byte holds that): it is the
// identity and is passed through. Every other set fits signed bytes, and each pair's products (a
// non-positive outer tap and a non-negative inner one) stay inside the 16-bit range. The sum of
// both pairs may not, but it spans less than 65536 values: biased by a multiple of 128 at least
// the negative part's size it is exact as an unsigned 16-bit value, and the bias comes off again
// after the shift.
#pragma once

#include <cstdint>

#include "vp6/pixel/pixel_tables.h"

namespace qdx {

struct PairTaps {
  int16_t taps01, taps23;  // (-1, 0) and (+1, +2), the first in the low byte; two-tap sets
                           // use taps01 for (0, +1)
  int16_t bias;            // 64 + 128 * k
  int16_t k;
  bool identity;
};

static inline int16_t tap_pair(int32_t a, int32_t b) {
  return static_cast<int16_t>((a & 0xFF) | ((b & 0xFF) << 8));
}

static inline PairTaps predict_pair_taps(int32_t fraction, bool four, int32_t bank) {
  const int32_t f = fraction & 7;
  if (four) {
    const int16_t* t = kBicubicTaps[bank][f];
    const int32_t k = (255 * (-t[0] - t[3]) + 127) / 128;
    return {tap_pair(t[0], t[1]), tap_pair(t[2], t[3]), static_cast<int16_t>(64 + 128 * k),
            static_cast<int16_t>(k), f == 0};
  }
  return {tap_pair(kBilinearTaps[f][0], kBilinearTaps[f][1]), 0, 64, 0, f == 0};
}

}  // namespace qdx
