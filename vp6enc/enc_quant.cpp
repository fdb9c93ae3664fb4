// Quantisation of transformed blocks into the coefficients the decoder dequantises.
#include <cmath>
#include <cstdlib>

#include "vp6/syntax.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {

int32_t enc_quantize_c(const float* transformed, int32_t quantizer, float dc_rounding,
                       float deadzone, int16_t* coeffs) {
  const int32_t ac = 4 * kDequantAcBase[quantizer];
  const int32_t dc = 4 * kDequantDcBase[quantizer];
  int32_t nonzero = 0;
  for (int i = 0; i < 64; ++i) {
    const int32_t factor = i == 0 ? dc : ac;
    const float x = transformed[kZigzagToRaster[i]] / static_cast<float>(factor);
    const float mag = std::fabs(x) + (i == 0 ? dc_rounding : deadzone);
    int32_t level = static_cast<int32_t>(mag);
    // The token syntax carries up to 2114, and the product must stay a 16-bit value.
    const int32_t limit = 32767 / factor < 2114 ? 32767 / factor : 2114;
    if (level > limit) level = limit;
    if (x < 0) level = -level;
    coeffs[i] = static_cast<int16_t>(level);
    nonzero += level != 0;
  }
  return nonzero;
}

uint64_t enc_at_least_c(const float* t, float threshold) {
  uint64_t mask = 0;
  for (int r = 0; r < 64; ++r)
    if (std::fabs(t[r]) >= threshold) mask |= uint64_t{1} << r;
  return mask;
}

}  // namespace qdx
