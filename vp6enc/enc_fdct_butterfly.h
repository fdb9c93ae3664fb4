// The 8-point butterfly of the fast forward transform, written once for the scalar version and
// the SIMD versions: L names the lane type and its operations, L::V a value of one or more
// float lanes with static add, sub, mul (one rounding each, never fused) and set1. Each version
// passes a lane type of its own file's unnamed namespace, so that every instance has internal
// linkage and is compiled with its file's instruction set only. Nothing here uses intrinsics.
#pragma once

#include <cstdint>

#include "vp6enc/enc_kernels.h"

namespace qdx {

// y[0], y[s], ... y[7 s] = 2 x the orthonormal 8-point transform of x[0], x[s], ... x[7 s]
// (c_k = cos(k pi / 16)); every lane takes the same sums and products in the same order.
template <class L>
[[gnu::always_inline]] inline void enc_butterfly8(const typename L::V* x, typename L::V* y,
                                                  int32_t s) {
  using V = typename L::V;
  const V c1 = L::set1(kEncButterflyCos[1]), c2 = L::set1(kEncButterflyCos[2]),
          c3 = L::set1(kEncButterflyCos[3]), c4 = L::set1(kEncButterflyCos[4]),
          c5 = L::set1(kEncButterflyCos[5]), c6 = L::set1(kEncButterflyCos[6]),
          c7 = L::set1(kEncButterflyCos[7]);
  const V s07 = L::add(x[0], x[7 * s]), d07 = L::sub(x[0], x[7 * s]);
  const V s16 = L::add(x[s], x[6 * s]), d16 = L::sub(x[s], x[6 * s]);
  const V s25 = L::add(x[2 * s], x[5 * s]), d25 = L::sub(x[2 * s], x[5 * s]);
  const V s34 = L::add(x[3 * s], x[4 * s]), d34 = L::sub(x[3 * s], x[4 * s]);
  const V a0 = L::add(s07, s34), a3 = L::sub(s07, s34);
  const V a1 = L::add(s16, s25), a2 = L::sub(s16, s25);
  y[0] = L::mul(c4, L::add(a0, a1));
  y[4 * s] = L::mul(c4, L::sub(a0, a1));
  y[2 * s] = L::add(L::mul(c2, a3), L::mul(c6, a2));
  y[6 * s] = L::sub(L::mul(c6, a3), L::mul(c2, a2));
  // c1 d07 + c3 d16 + c5 d25 + c7 d34, summed left to right; likewise the other odd outputs.
  y[s] = L::add(L::add(L::add(L::mul(c1, d07), L::mul(c3, d16)), L::mul(c5, d25)),
                L::mul(c7, d34));
  y[3 * s] = L::sub(L::sub(L::sub(L::mul(c3, d07), L::mul(c7, d16)), L::mul(c1, d25)),
                    L::mul(c5, d34));
  y[5 * s] = L::add(L::add(L::sub(L::mul(c5, d07), L::mul(c1, d16)), L::mul(c7, d25)),
                    L::mul(c3, d34));
  y[7 * s] = L::sub(L::add(L::sub(L::mul(c7, d07), L::mul(c5, d16)), L::mul(c3, d25)),
                    L::mul(c1, d34));
}

}  // namespace qdx
