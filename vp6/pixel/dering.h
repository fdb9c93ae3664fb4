// Deringing of 8x8 blocks by their activity sums (levels 3 and 4).
#pragma once

#include <cstdint>

#include "vp6/pixel/postproc_state.h"

namespace qdx {

struct PixelOps;

// One pass over the 8x8 block at src, written to dst (the driver passes the same block). The
// pass reads the row above, the row below and the columns left and right of the block; the
// AVX2 version loads sixteen bytes from the left column of each row (up to column 14, inside
// the plane's right border at the last block).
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

// One strip of a plane to dering: its blocks in place, left to right, each with the passes
// dering_block_passes gives it, the same bytes as dering_strong / dering_weak block by block.
struct DeringStripJob {
  uint8_t* first;  // the strip's first block
  int32_t stride;
  int32_t bw, bh;           // the plane's blocks: a strip, strips
  int32_t d;                // this strip
  const int32_t* activity;  // the plane's first block
  bool luma4, chroma4;      // level 4 on a luma or a chroma plane
  int32_t quant;
  const int32_t* modifier;  // kDeringModifier
};

// Activity sums: at most kDeringQuiet takes no pass.
inline constexpr int32_t kDeringQuiet = 384;
inline constexpr int32_t kDeringWeakPass = 4;
// Activity sums above kDeringQuiet up to this one take one weak pass.
inline constexpr int32_t kDeringWeakMost = 2304;

// The passes of block k of the job's strip: 0, or 1 or 3 strong ones, or kDeringWeakPass (one
// weak one).
inline int32_t dering_block_passes(const DeringStripJob& job, int32_t k) {
  constexpr int32_t kStrong = kDeringWeakMost, kStrongLuma4 = 2880, kBusy = 5760;
  const int32_t bw = job.bw;
  const int32_t* a = job.activity + job.d * bw + k;
  if (*a <= kDeringQuiet) return 0;
  if (job.luma4 && *a > kStrongLuma4) {
    const bool busy_neighbour = (k > 0 && a[-1] > kBusy) || (k + 1 < bw && a[1] > kBusy) ||
                                (job.d + 1 < job.bh && a[bw] > kBusy) ||
                                (job.d > 0 && a[-bw] > kBusy);
    return busy_neighbour ? 3 : 1;
  }
  if (job.chroma4 && *a > kBusy) return 3;
  if (*a > kStrong) return 1;
  return kDeringWeakPass;
}

void dering_strip_c(PostprocState* state, const DeringStripJob& job);
void dering_strip_sse2(PostprocState* state, const DeringStripJob& job);
void dering_strip_avx2(PostprocState* state, const DeringStripJob& job);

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
