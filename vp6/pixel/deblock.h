// Deblocking of the postprocessing output: the tent table, the light edge filters (level 1)
// and the strong strip filter with activity sums (level 2 and above).
#pragma once

#include <cstdint>

#include "vp6/pixel/postproc_state.h"

namespace qdx {

// tent(v, L) = sign(v) x max(0, L - |L - |v||).
constexpr int32_t tent_value(int32_t v, int32_t limit) {
  const int32_t a = v < 0 ? -v : v;
  const int32_t d = limit - a;
  const int32_t t = limit - (d < 0 ? -d : d);
  const int32_t m = t > 0 ? t : 0;
  return v < 0 ? -m : m;
}

// Fills the state's tent table for limit L (v = -256 .. 255) and answers its centre.
int32_t* build_tent_table_c(PostprocState* state, int32_t limit);

// Light filter across the vertical edge between p[1] and p[2] of eight rows (p points two
// samples left of the edge).
void light_filter_vertical_c(PostprocState* state, uint8_t* p, int32_t stride, const int32_t* tent);

// Light filter across the horizontal edge above p (the first row below it), eight columns.
void light_filter_horizontal_c(PostprocState* state, uint8_t* p, int32_t stride,
                               const int32_t* tent);

void light_filter_vertical_sse2(PostprocState* state, uint8_t* p, int32_t stride,
                                const int32_t* tent);
void light_filter_horizontal_sse2(PostprocState* state, uint8_t* p, int32_t stride,
                                  const int32_t* tent);

// Strong deblocking of the edge above strip d (src and dst point at row 8d): the horizontal
// edge of every block column from src into dst, then the vertical edges of strip d - 1 in
// place on dst. Adds the line activities from state->activity[first_activity] on.
void deblock_strip_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                     int32_t blocks, int32_t first_activity, const int32_t* edge_limit);

// The same with SSE2. tent(v, L) is computed for L = deblock_limit[state->quant], the limit
// the driver builds the state's tent table for.
void deblock_strip_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t blocks, int32_t first_activity, const int32_t* edge_limit);
void deblock_strip_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                        int32_t blocks, int32_t first_activity, const int32_t* edge_limit);

// Strips d and d + 1 (src and dst at row 8d), the same bytes and sums as deblock_strip on d
// and then on d + 1: the horizontal edges first, then the vertical edges of strips d - 1 and
// d. first_activity is the first block of strip d - 1.
void deblock_strip_pair_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t blocks, int32_t first_activity, const int32_t* edge_limit);
void deblock_strip_pair_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit);
void deblock_strip_pair_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit);

// Strips d .. d + 3 (src and dst at row 8d), the same bytes and sums as deblock_strip_pair on
// d and then on d + 2: the horizontal edges first, then the vertical edges of strips d - 1 ..
// d + 2. first_activity is the first block of strip d - 1.
void deblock_strip_quad_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t blocks, int32_t first_activity, const int32_t* edge_limit);
void deblock_strip_quad_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit);
void deblock_strip_quad_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, int32_t first_activity, const int32_t* edge_limit);

// Strips d .. d + 2 (src and dst at row 8d), the same bytes and sums as deblock_strip_pair on
// d and then deblock_strip on d + 2: the horizontal edges first, then the vertical edges of
// strips d - 1 .. d + 1. first_activity is the first block of strip d - 1.
void deblock_strip_triple_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                            int32_t blocks, int32_t first_activity, const int32_t* edge_limit);
void deblock_strip_triple_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst,
                               int32_t stride, int32_t blocks, int32_t first_activity,
                               const int32_t* edge_limit);
void deblock_strip_triple_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst,
                               int32_t stride, int32_t blocks, int32_t first_activity,
                               const int32_t* edge_limit);

// The vertical edges of a plane's last strip (src and dst at its first row): lines are read
// from src and the filter uses the threshold (3 f f) >> 5; no activity is recorded.
void deblock_last_strip_c(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                          int32_t blocks, const int32_t* edge_limit);
void deblock_last_strip_sse2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, const int32_t* edge_limit);
void deblock_last_strip_avx2(PostprocState* state, const uint8_t* src, uint8_t* dst, int32_t stride,
                             int32_t blocks, const int32_t* edge_limit);

// Result of the strong filter on one line of ten samples P(-5) .. P(4).
struct StrongLine {
  int32_t left_sum;   // sL
  int32_t right_sum;  // sR
  bool smoothed;
  uint8_t out[8];  // P(-4) .. P(3) after filtering
};

StrongLine strong_line_filter(const int32_t* line, int32_t threshold, int32_t step_limit,
                              const int32_t* tent);

}  // namespace qdx
