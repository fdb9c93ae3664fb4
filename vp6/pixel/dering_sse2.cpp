// SSE2 versions of the deringing passes (vp6/pixel/dering_simd.h).
#include "vp6/pixel/dering.h"
#include "vp6/pixel/dering_simd.h"

namespace qdx {

void dering_strong_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                        const int32_t* modifier) {
  dering_simd::dering_pass<false>(src, dst, stride, q, modifier);
}

void dering_weak_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  dering_simd::dering_pass<true>(src, dst, stride, q, modifier);
}

}  // namespace qdx
