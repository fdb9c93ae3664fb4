// Forward 8x8 transform matched to the decoder's inverse transform scale: the basis and the
// scalar version.
#include <cmath>

#include "vp6enc/enc_fdct_butterfly.h"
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

// One float lane: the plain operations.
struct ScalarLanes {
  using V = float;
  static float add(float a, float b) { return a + b; }
  static float sub(float a, float b) { return a - b; }
  static float mul(float a, float b) { return a * b; }
  static float set1(float v) { return v; }
};

}  // namespace

void enc_fdct_butterfly_c(const int16_t* residual, float* out) {
  float x[64], rows[64];
  for (int i = 0; i < 64; ++i) x[i] = static_cast<float>(residual[i]);
  for (int r = 0; r < 8; ++r) enc_butterfly8<ScalarLanes>(x + 8 * r, rows + 8 * r, 1);
  for (int c = 0; c < 8; ++c) enc_butterfly8<ScalarLanes>(rows + c, out + c, 8);
}

}  // namespace qdx
