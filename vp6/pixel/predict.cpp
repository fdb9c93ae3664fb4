// Motion-compensated prediction at sub-sample positions: two-tap and four-tap filters.
#include <cstddef>

#include "common/intops.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/pixel/predict_request.h"

namespace qdx {
namespace {

// One filter: the tap set for a fraction, four taps at -1..+2 (two-tap sets use 0 and 1).
struct Taps {
  int32_t t[4];
  bool four;
};

Taps taps_for(int32_t fraction, bool bicubic, int32_t bank) {
  const int32_t f = fraction & 7;
  if (bicubic) {
    const int16_t* s = kBicubicTaps[bank][f];
    return {{s[0], s[1], s[2], s[3]}, true};
  }
  return {{0, kBilinearTaps[f][0], kBilinearTaps[f][1], 0}, false};
}

// The filter at p along step; the two-tap sum never leaves 0..255, the clamp is for four taps.
inline uint8_t apply(const Taps& k, const uint8_t* p, ptrdiff_t step) {
  int32_t sum = k.t[1] * p[0] + k.t[2] * p[step] + 64;
  if (k.four) sum += k.t[0] * p[-step] + k.t[3] * p[2 * step];
  return clamp255(asr(sum, 7));
}

void filter_1d(const uint8_t* s, uint8_t* out, ptrdiff_t stride, ptrdiff_t step, const Taps& k) {
  for (int r = 0; r < 8; ++r, s += stride, out += 8)
    for (int c = 0; c < 8; ++c) out[c] = apply(k, s + c, step);
}

// Horizontal pass into clamped bytes (rows -1..9 for four taps, 0..8 for two), then vertical.
void filter_2d(const uint8_t* s, uint8_t* out, ptrdiff_t stride, const Taps& kx, const Taps& ky) {
  uint8_t mid[11 * 8];
  const int first = kx.four ? -1 : 0;
  const int rows = kx.four ? 11 : 9;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = s + (first + r) * stride;
    for (int c = 0; c < 8; ++c) mid[r * 8 + c] = apply(kx, row + c, 1);
  }
  const uint8_t* m = mid - first * 8;  // intermediate row 0
  for (int r = 0; r < 8; ++r, out += 8)
    for (int c = 0; c < 8; ++c) out[c] = apply(ky, m + r * 8 + c, 8);
}

}  // namespace

void predict_subpel_c(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t stride, int32_t fx,
                      int32_t fy, uint8_t bicubic, uint8_t bank) {
  const SubpelRequest req = subpel_request(a, b, bank);
  const uint8_t* s = req.s;
  const ptrdiff_t d = req.d;
  const bool four = bicubic != 0;
  const int32_t k = req.bank;
  const Taps kx = taps_for(fx, four, k);
  const Taps ky = taps_for(fy, four, k);
  const ptrdiff_t w = stride;
  if (d == 0) return;
  if (d == 1) {
    filter_1d(s, out, w, 1, kx);
  } else if (d == w) {
    filter_1d(s, out, w, w, ky);
  } else if (d == w - 1) {
    filter_2d(s - 1, out, w, kx, ky);
  } else if (d == w + 1) {
    filter_2d(s, out, w, kx, ky);
  }
  // Any other distance is no position this predictor serves: the output is left alone.
}

}  // namespace qdx
