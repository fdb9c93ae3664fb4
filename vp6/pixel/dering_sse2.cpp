// SSE2 versions of the deringing passes (vp6/pixel/dering_simd.h).
#include "common/intops.h"
#include "vp6/pixel/dering.h"
#include "vp6/pixel/dering_simd.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {

void dering_strong_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                        const int32_t* modifier) {
  dering_simd::dering_pass<false>(src, dst, stride, q, modifier);
}

void dering_strip_sse2(PostprocState*, const DeringStripJob& job) {
  // M <= 0 and N = 0: every weight is 0, and a pass gives every sample back as it was.
  const int32_t qi = clamp(job.quant, 0, 63);
  if (job.modifier[qi] <= 0 && kDeringNegative[qi] == 0) return;
  for (int32_t k = 0; k < job.bw; ++k) {
    const int32_t passes = dering_block_passes(job, k);
    uint8_t* blk = job.first + 8 * k;
    if (passes == kDeringWeakPass) {
      dering_simd::dering_pass<true>(blk, blk, job.stride, job.quant, job.modifier);
    } else {
      for (int32_t i = 0; i < passes; ++i)
        dering_simd::dering_pass<false>(blk, blk, job.stride, job.quant, job.modifier);
    }
  }
}

void dering_weak_sse2(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                      const int32_t* modifier) {
  dering_simd::dering_pass<true>(src, dst, stride, q, modifier);
}

}  // namespace qdx
