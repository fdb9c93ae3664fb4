// Deringing of 8x8 blocks by their activity sums (levels 3 and 4).
#pragma once

#include <cstdint>

#include "vp6/pixel/postproc_state.h"

namespace qdx {

struct PixelOps;

// One pass over the 8x8 block at src, written to dst (the driver passes the same block). The
// pass reads the row above, the row below and the columns left and right of the block.
void dering_strong_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                     int32_t q, const int32_t* modifier);
void dering_weak_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                   int32_t q, const int32_t* modifier);

void dering_strong_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t q, const int32_t* modifier);
void dering_weak_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                      int32_t q, const int32_t* modifier);
void dering_strong_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t q, const int32_t* modifier);
void dering_weak_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                      int32_t q, const int32_t* modifier);

// The passes over blocks 0 .. blocks - 1 of a strip (first at block 0), left to right and in
// place: block k gets passes[k] & 3 strong passes, then a weak one where passes[k] &
// kDeringWeakPass is set. The same bytes as dering_strong / dering_weak block by block.
inline constexpr uint8_t kDeringWeakPass = 4;
void dering_blocks_c(PostprocState* state, uint8_t* first, int32_t stride, int32_t blocks,
                     const uint8_t* passes, int32_t q, const int32_t* modifier);
void dering_blocks_sse2(PostprocState* state, uint8_t* first, int32_t stride, int32_t blocks,
                        const uint8_t* passes, int32_t q, const int32_t* modifier);
void dering_blocks_avx2(PostprocState* state, uint8_t* first, int32_t stride, int32_t blocks,
                        const uint8_t* passes, int32_t q, const int32_t* modifier);

// Weight of one neighbour at difference e (already doubled and capped for the weak pass).
constexpr int32_t dering_weight(int32_t e, int32_t m, int32_t n, int32_t cap) {
  if (e > m + 96) return n;
  const int32_t w = m + 32 - e;
  return w < 0 ? 0 : (w > cap ? cap : w);
}

// The deringing of strip d alone (left to right). Reads the rows above and below the strip and
// the activity sums of the strips above and below.
void dering_strip(const PixelOps& ops, PostprocState& state, uint8_t* plane, int32_t stride,
                  int32_t bw, int32_t bh, const int32_t* activity, bool luma, int32_t level,
                  int32_t quant, int32_t d);

// The deringing pass over one plane of bw x bh blocks, top strip first and left to right, in
// place: each block gets strong or weak passes by its activity sum (activity points at the
// plane's first block), more of them at level 4. The plane's borders must hold its edges.
void dering_plane(const PixelOps& ops, PostprocState& state, uint8_t* plane, int32_t stride,
                  int32_t bw, int32_t bh, const int32_t* activity, bool luma, int32_t level,
                  int32_t quant);

}  // namespace qdx
