// SSE2 versions of the strong strip filters: sixteen lines at once in byte lanes, the side sums
// saturated in bytes, smoothing and the tent correction widened to 16 bits only when a lane
// takes them (vp6/pixel/deblock_simd.h).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vp6/pixel/deblock.h"
#include "vp6/pixel/deblock_simd.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {

using namespace deblock_simd;  // the building blocks of this file's kernels

void deblock_strip_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  // The horizontal edge reads its lines from src, so it does not depend on the vertical
  // edges, which read none of the columns of a later block's horizontal edge: doing all of
  // it first gives the same bytes.
  deblock_rows(state, src, dst, stride, 0, blocks, first_activity, edge_limit);
  deblock_columns(state, dst, stride, blocks, first_activity, edge_limit);
}

void deblock_strip_pair_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const ptrdiff_t next = 8 * static_cast<ptrdiff_t>(stride);
  deblock_rows(state, src, dst, stride, 0, blocks, first_activity, edge_limit);
  deblock_rows(state, src + next, dst + next, stride, 0, blocks, first_activity + blocks,
               edge_limit);
  deblock_columns_pair(state, dst, stride, blocks, first_activity, edge_limit);
}

void deblock_strip_quad_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const ptrdiff_t next = 16 * static_cast<ptrdiff_t>(stride);
  deblock_strip_pair_sse2(state, src, dst, stride, blocks, first_activity, edge_limit);
  deblock_strip_pair_sse2(state, src + next, dst + next, stride, blocks,
                          first_activity + 2 * blocks, edge_limit);
}

void deblock_strip_triple_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst,
                               int32_t stride, int32_t blocks, int32_t first_activity,
                               const int32_t* edge_limit) {
  const ptrdiff_t next = 16 * static_cast<ptrdiff_t>(stride);
  deblock_strip_pair_sse2(state, src, dst, stride, blocks, first_activity, edge_limit);
  deblock_strip_sse2(state, src + next, dst + next, stride, blocks, first_activity + 2 * blocks,
                     edge_limit);
}

void deblock_last_strip_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const StrongParams params = strong_params((3 * f * f) >> 5, f, kDeblockLimit[state->quant]);
  const ptrdiff_t s = stride;
  __m128i p[10], out[8], sl, sr;
  // Every line is read from src, so the edges are independent of each other.
  for (int32_t k = 1; k < blocks; ++k) {
    rows_to_columns(src + 8 * k - 8, s, p);
    const int smoothed = strong_lines<false>(p, params, out, &sl, &sr);
    alignas(16) uint8_t rows[64];
    __m128i r[4];
    columns_to_rows(out, &r[0], &r[1], &r[2], &r[3]);
#pragma GCC unroll 10
    for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(rows + 16 * i), r[i]);
    uint8_t* o = dst + 8 * k - 4;
    for (int row = 0; row < 8; ++row) {
      if ((smoothed >> row) & 1) {
        std::memcpy(o + row * s, rows + 8 * row, 8);
      } else {
        std::memcpy(o + row * s + 3, rows + 8 * row + 3, 2);
      }
    }
  }
}

}  // namespace qdx
