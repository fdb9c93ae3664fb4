// SSE2 versions of the deringing passes (vp6/pixel/dering_simd.h).
#include "vp6/pixel/dering.h"
#include "vp6/pixel/dering_simd.h"

namespace qdx {

void dering_strong_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                        const int32_t* modifier) {
  dering_simd::dering_pass<false>(src, dst, stride, q, modifier);
}

void dering_blocks_sse2(PostprocState*, uint8_t* first, int32_t stride, int32_t blocks,
                        const uint8_t* passes, int32_t q, const int32_t* modifier) {
  for (int32_t k = 0; k < blocks; ++k) {
    uint8_t* blk = first + 8 * k;
    for (int32_t i = 0; i < (passes[k] & 3); ++i)
      dering_simd::dering_pass<false>(blk, blk, stride, q, modifier);
    if ((passes[k] & kDeringWeakPass) != 0)
      dering_simd::dering_pass<true>(blk, blk, stride, q, modifier);
  }
}

void dering_weak_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  dering_simd::dering_pass<true>(src, dst, stride, q, modifier);
}

}  // namespace qdx
