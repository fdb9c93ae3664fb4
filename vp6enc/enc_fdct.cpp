// Forward 8x8 transform matched to the decoder's inverse transform scale.
#include <cmath>

#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

// basis[k][n] = c(k) cos((2n + 1) k pi / 16), orthonormal, times 2 per axis (the factor 4 of
// the decoder's scale spread over both passes).
struct Basis {
  float m[8][8];
  Basis() {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < 8; ++k)
      for (int n = 0; n < 8; ++n) {
        const double c = k == 0 ? std::sqrt(1.0 / 8.0) : std::sqrt(2.0 / 8.0);
        m[k][n] = static_cast<float>(2.0 * c * std::cos((2 * n + 1) * k * pi / 16.0));
      }
  }
};
const Basis kBasis;

}  // namespace

void enc_fdct(const int16_t* residual, float* out) {
  float rows[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      float s = 0.0f;
      for (int n = 0; n < 8; ++n) s += kBasis.m[k][n] * static_cast<float>(residual[r * 8 + n]);
      rows[r * 8 + k] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 8; ++k) {
      float s = 0.0f;
      for (int n = 0; n < 8; ++n) s += kBasis.m[k][n] * rows[n * 8 + c];
      out[k * 8 + c] = s;
    }
}

}  // namespace qdx
