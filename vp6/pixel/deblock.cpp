// Deblocking kernels of the postprocessing stage (scalar reference versions).
#include "vp6/pixel/deblock.h"

#include <cstddef>
#include <cstring>

#include "common/intops.h"

namespace qdx {
namespace {

constexpr int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// One line of the light filter; a .. d are the samples at offsets -2 .. 1 from the edge.
inline void light_line(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, const int32_t* tent) {
  const int32_t pa = *a, pb = *b, pc = *c, pd = *d;
  int32_t s = 3 * (pc - pb);
  const bool flat = iabs(pb - pa) <= 1 && iabs(pd - pc) <= 1;
  if (!flat) s += pa - pd;
  // |s| <= 1020, so the index stays within -128 .. 128.
  const int32_t g = tent[asr(s + 4, 3)];
  *b = clamp255(pb + g);
  *c = clamp255(pc - g);
  if (flat) {
    *a = clamp255(pa + asr(g, 1));
    *d = clamp255(pd - asr(g, 1));
  }
}

inline int32_t strong_threshold(int32_t f) { return (3 * f) >> 2; }
inline int32_t last_strip_threshold(int32_t f) { return (3 * f * f) >> 5; }

// The strong filter on P(-5) .. P(4) = line[0 .. 9].
inline StrongLine strong_line(const int32_t* line, int32_t threshold, int32_t step_limit,
                              const int32_t* tent) {
  StrongLine r;
  int32_t sl = 0, sr = 0;
  for (int32_t i = 1; i <= 4; ++i) sl += iabs(line[i] - line[i - 1]);
  for (int32_t i = 6; i <= 9; ++i) sr += iabs(line[i] - line[i - 1]);
  r.left_sum = sl < 255 ? sl : 255;
  r.right_sum = sr < 255 ? sr : 255;
  r.smoothed =
      r.left_sum < threshold && r.right_sum < threshold && iabs(line[5] - line[4]) < step_limit;
  if (r.smoothed) {
    // Output k (k = -4 .. 3) is (window of seven around k, ends repeated, + P(k) + 4) >> 3.
    int32_t window = 3 * line[0] + line[1] + line[2] + line[3] + line[4];  // k = -4
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t sum = window + line[k + 1] + 4;
      r.out[k] = static_cast<uint8_t>(sum >> 3);  // a mean of samples, within 0 .. 255
      const int32_t leaving = line[k > 1 ? k - 2 : 0];
      const int32_t entering = line[k + 5 < 9 ? k + 5 : 9];
      window += entering - leaving;
    }
  } else {
    for (int32_t k = 0; k < 8; ++k) r.out[k] = static_cast<uint8_t>(line[k + 1]);
    // |v| <= 128, inside the tent table.
    const int32_t v = asr(3 * (line[5] - line[4]) + line[3] - line[6] + 4, 3);
    const int32_t g = tent[v];
    r.out[3] = clamp255(line[4] + g);
    r.out[4] = clamp255(line[5] - g);
  }
  return r;
}

}  // namespace

int32_t* build_tent_table_c(PostprocState* state, int32_t limit) {
  int32_t* storage = state->tent_storage;
  std::memset(storage, 0, sizeof(int32_t) * kTentEntries);
  int32_t* centre = storage + kTentEntries / 2;
  for (int32_t v = -kTentEntries / 2; v < kTentEntries / 2; ++v) centre[v] = tent_value(v, limit);
  state->tent = centre;
  return centre;
}

void light_filter_vertical_c(PostprocState*, uint8_t* p, int32_t stride, const int32_t* tent) {
  for (int32_t r = 0; r < 8; ++r) {
    uint8_t* row = p + static_cast<ptrdiff_t>(r) * stride;
    light_line(row, row + 1, row + 2, row + 3, tent);
  }
}

void light_filter_horizontal_c(PostprocState*, uint8_t* p, int32_t stride, const int32_t* tent) {
  const ptrdiff_t s = stride;
  for (int32_t c = 0; c < 8; ++c) {
    uint8_t* col = p + c;
    light_line(col - 2 * s, col - s, col, col + s, tent);
  }
}

StrongLine strong_line_filter(const int32_t* line, int32_t threshold, int32_t step_limit,
                              const int32_t* tent) {
  return strong_line(line, threshold, step_limit, tent);
}

void deblock_strip_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                     int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const int32_t t = strong_threshold(f);
  const int32_t* tent = state->tent;
  const ptrdiff_t s = stride;
  int32_t* above = state->activity + first_activity;  // blocks of strip d - 1
  int32_t* below = above + blocks;                    // blocks of strip d
  int32_t line[10];
  for (int32_t k = 0; k < blocks; ++k) {
    // Horizontal edge at the strip's first row, columns 8k .. 8k + 7, read from src.
    for (int32_t c = 8 * k; c < 8 * k + 8; ++c) {
      for (int32_t i = 0; i < 10; ++i) line[i] = src[(i - 5) * s + c];
      const StrongLine r = strong_line(line, t, f, tent);
      for (int32_t i = 0; i < 8; ++i) dst[(i - 4) * s + c] = r.out[i];
      above[k] += r.left_sum;
      below[k] += r.right_sum;
    }
    if (k == 0) continue;
    // Vertical edge at column 8k of the strip above, in place on dst.
    for (int32_t row = -8; row < 0; ++row) {
      uint8_t* p = dst + row * s + 8 * k;
      for (int32_t i = 0; i < 10; ++i) line[i] = p[i - 5];
      const StrongLine r = strong_line(line, t, f, tent);
      std::memcpy(p - 4, r.out, 8);
      above[k - 1] += r.left_sum;
      above[k] += r.right_sum;
    }
  }
}

namespace {

// Strips d .. d + count - 1 one after another (src and dst at row 8d; first_activity the first
// block of strip d - 1): deblock_strip_c on each, its activities after the one before.
void deblock_strips_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                      int32_t blocks, int32_t first_activity, const int32_t* edge_limit,
                      int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const ptrdiff_t at = 8 * static_cast<ptrdiff_t>(i) * stride;
    deblock_strip_c(state, src + at, dst + at, stride, blocks, first_activity + i * blocks,
                    edge_limit);
  }
}

}  // namespace

void deblock_strip_pair_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  deblock_strips_c(state, src, dst, stride, blocks, first_activity, edge_limit, 2);
}

void deblock_strip_quad_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  deblock_strips_c(state, src, dst, stride, blocks, first_activity, edge_limit, 4);
}

void deblock_strip_triple_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                            int32_t blocks, int32_t first_activity, const int32_t* edge_limit) {
  deblock_strips_c(state, src, dst, stride, blocks, first_activity, edge_limit, 3);
}

void deblock_last_strip_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t blocks, const int32_t* edge_limit) {
  const int32_t f = edge_limit[state->quant];
  const int32_t t = last_strip_threshold(f);
  const int32_t* tent = state->tent;
  int32_t line[10];
  for (int32_t k = 1; k < blocks; ++k) {
    for (int32_t row = 0; row < 8; ++row) {
      const uint8_t* p = src + static_cast<ptrdiff_t>(row) * stride + 8 * k;
      uint8_t* q = dst + static_cast<ptrdiff_t>(row) * stride + 8 * k;
      for (int32_t i = 0; i < 10; ++i) line[i] = p[i - 5];
      const StrongLine r = strong_line(line, t, f, tent);
      if (r.smoothed) {
        std::memcpy(q - 4, r.out, 8);
      } else {
        q[-1] = r.out[3];
        q[0] = r.out[4];
      }
    }
  }
}

}  // namespace qdx
