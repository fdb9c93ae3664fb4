// Forward 8x8 transform matched to the decoder's inverse transform scale: the basis and the
// scalar version.
#include <cmath>

#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_kernels.h"

namespace qdx {
namespace {

// The factor 4 of the decoder's scale spread over both passes: 2 per axis.
EncFdctBasis make_basis() {
  EncFdctBasis b{};
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < 8; ++n) {
      const double c = k == 0 ? std::sqrt(1.0 / 8.0) : std::sqrt(2.0 / 8.0);
      b.m[k][n] = static_cast<float>(2.0 * c * std::cos((2 * n + 1) * k * pi / 16.0));
      b.t[n][k] = b.m[k][n];
    }
  return b;
}

}  // namespace

const EncFdctBasis& enc_fdct_basis() {
  static const EncFdctBasis basis = make_basis();
  return basis;
}

void enc_fdct_c(const int16_t* residual, float* out) {
  // F = B X B^T, each sum taken in order of n (as the SIMD versions take it).
  const EncFdctBasis& b = enc_fdct_basis();
  float rows[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      float s = 0.0f;
      for (int n = 0; n < 8; ++n) s += b.m[k][n] * static_cast<float>(residual[r * 8 + n]);
      rows[r * 8 + k] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 8; ++k) {
      float s = 0.0f;
      for (int n = 0; n < 8; ++n) s += b.m[k][n] * rows[n * 8 + c];
      out[k * 8 + c] = s;
    }
}

namespace {

// One 8-point transform, 2 x orthonormal, of x[0], x[s], ... x[7 s] into y[0], y[s], ...
// (c_k = cos(k pi / 16)).
inline void butterfly8(const float* x, float* y, int s) {
  const float c1 = kEncButterflyCos[1], c2 = kEncButterflyCos[2], c3 = kEncButterflyCos[3],
              c4 = kEncButterflyCos[4], c5 = kEncButterflyCos[5], c6 = kEncButterflyCos[6],
              c7 = kEncButterflyCos[7];
  const float s07 = x[0] + x[7 * s], d07 = x[0] - x[7 * s];
  const float s16 = x[s] + x[6 * s], d16 = x[s] - x[6 * s];
  const float s25 = x[2 * s] + x[5 * s], d25 = x[2 * s] - x[5 * s];
  const float s34 = x[3 * s] + x[4 * s], d34 = x[3 * s] - x[4 * s];
  const float a0 = s07 + s34, a3 = s07 - s34, a1 = s16 + s25, a2 = s16 - s25;
  y[0] = c4 * (a0 + a1);
  y[4 * s] = c4 * (a0 - a1);
  y[2 * s] = c2 * a3 + c6 * a2;
  y[6 * s] = c6 * a3 - c2 * a2;
  y[s] = c1 * d07 + c3 * d16 + c5 * d25 + c7 * d34;
  y[3 * s] = c3 * d07 - c7 * d16 - c1 * d25 - c5 * d34;
  y[5 * s] = c5 * d07 - c1 * d16 + c7 * d25 + c3 * d34;
  y[7 * s] = c7 * d07 - c5 * d16 + c3 * d25 - c1 * d34;
}

}  // namespace

void enc_fdct_butterfly_c(const int16_t* residual, float* out) {
  float x[64], rows[64];
  for (int i = 0; i < 64; ++i) x[i] = static_cast<float>(residual[i]);
  for (int r = 0; r < 8; ++r) butterfly8(x + 8 * r, rows + 8 * r, 1);
  for (int c = 0; c < 8; ++c) butterfly8(rows + c, out + c, 8);
}

}  // namespace qdx
