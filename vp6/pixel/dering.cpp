// Deringing kernels (scalar reference versions).
#include "vp6/pixel/dering.h"

#include <cstddef>
#include <cstring>

#include "common/intops.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/postproc_tables.h"

namespace qdx {
namespace {

constexpr int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// Works on a 10x10 window (the block with a one-sample frame around it; corners unused).
// Weights come from the window as it was; rows are then rewritten from the top, so the row
// above a row is already the new one while the row below and the row itself are not.
void dering_pass(const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                 const int32_t* modifier, bool strong) {
  const ptrdiff_t s = stride;
  const int32_t qi = clamp(q, 0, 63);
  const int32_t m = modifier[qi];
  const int32_t n = kDeringNegative[qi];
  const int32_t three_m = 3 * m;
  const int32_t cap = strong ? (three_m < 32 ? three_m : 32) : (three_m < 24 ? three_m : 24);

  int32_t win[10][10];
  for (int32_t r = 0; r < 10; ++r) {
    for (int32_t c = 0; c < 10; ++c) {
      const bool corner = (r == 0 || r == 9) && (c == 0 || c == 9);
      win[r][c] = corner ? 0 : src[(r - 1) * s + (c - 1)];
    }
  }

  int32_t wu[8][8], wd[8][8], wl[8][8], wr[8][8];
  auto weight = [&](int32_t nb, int32_t p) {
    int32_t e = iabs(nb - p);
    if (!strong) e = 2 * e < 255 ? 2 * e : 255;
    return dering_weight(e, m, n, cap);
  };
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t p = win[r + 1][c + 1];
      wu[r][c] = weight(win[r][c + 1], p);
      wd[r][c] = weight(win[r + 2][c + 1], p);
      wl[r][c] = weight(win[r + 1][c], p);
      wr[r][c] = weight(win[r + 1][c + 2], p);
    }
  }

  for (int32_t r = 0; r < 8; ++r) {
    int32_t row[8];
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t p = win[r + 1][c + 1];
      // Exact 32-bit sum: the centre weight reaches 176 and side weights go negative.
      const int32_t sum = wu[r][c] * win[r][c + 1] + wd[r][c] * win[r + 2][c + 1] +
                          wl[r][c] * win[r + 1][c] + wr[r][c] * win[r + 1][c + 2] +
                          (128 - wu[r][c] - wd[r][c] - wl[r][c] - wr[r][c]) * p + 64;
      row[c] = clamp255(asr(sum, 7));
    }
    for (int32_t c = 0; c < 8; ++c) {
      win[r + 1][c + 1] = row[c];
      dst[r * s + c] = static_cast<uint8_t>(row[c]);
    }
  }
}

}  // namespace

void dering_strong_c(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                     const int32_t* modifier) {
  dering_pass(src, dst, stride, q, modifier, true);
}

void dering_weak_c(PostprocState*, const uint8_t* src, uint8_t* dst, int32_t stride, int32_t q,
                   const int32_t* modifier) {
  dering_pass(src, dst, stride, q, modifier, false);
}

void dering_strip_c(PostprocState*, const DeringStripJob& job) {
  for (int32_t k = 0; k < job.bw; ++k) {
    const int32_t passes = dering_block_passes(job, k);
    uint8_t* blk = job.first + 8 * k;
    if (passes == kDeringWeakPass) {
      dering_pass(blk, blk, job.stride, job.quant, job.modifier, false);
    } else {
      for (int32_t i = 0; i < passes; ++i)
        dering_pass(blk, blk, job.stride, job.quant, job.modifier, true);
    }
  }
}

void dering_strip(const PixelOps& ops, PostprocState& state,
                  // Stays mutable: the kernel writes the strip through the job.
                  uint8_t* plane,  // NOLINT(readability-non-const-parameter)
                  int32_t stride, int32_t bw, int32_t bh, const int32_t* activity, bool luma,
                  int32_t level, int32_t quant, int32_t d) {
  const DeringStripJob job{plane + 8 * static_cast<ptrdiff_t>(d) * stride,
                           stride,
                           bw,
                           bh,
                           d,
                           activity,
                           level > 3 && luma,
                           level > 3 && !luma,
                           quant,
                           kDeringModifier};
  ops.postproc.dering_strip(&state, job);
}

void dering_plane(const PixelOps& ops, PostprocState& state, uint8_t* plane, int32_t stride,
                  int32_t bw, int32_t bh, const int32_t* activity, bool luma, int32_t level,
                  int32_t quant) {
  for (int32_t d = 0; d < bh; ++d)
    dering_strip(ops, state, plane, stride, bw, bh, activity, luma, level, quant, d);
}

}  // namespace qdx
