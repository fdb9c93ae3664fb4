// Macroblock modes and motion vectors: candidate search, mode tree, coded vectors.
#include "vp6enc/syntax.h"

#include <cstddef>

namespace qdx {
namespace {

// Codes macroblock modes and motion vectors, and searches the neighbours for vector candidates.
// EncGrid keeps modes and vectors with a margin, so the search can look two positions away without
// bounds tests. enc_mode walks a fixed path through the mode tree, and enc_coded_vector sends only
// the difference from a predictor. The table holds row and column offsets in search order, all of
// them earlier in raster order than the current macroblock.
constexpr int8_t kCandidates[12][2] = {{-1, 0},  {0, -1},  {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                       {-1, -2}, {-2, -1}, {-2, 1},  {-1, 2}, {-2, -2}, {-2, 2}};

// Path through the mode tree: the nodes read and the bit at each.
struct TreePath {
  // Only the first n entries of node and bit count; three-step paths leave the last one zero.
  int8_t n;
  int8_t node[4];
  int8_t bit[4];
};
constexpr TreePath kModePaths[10] = {
    {3, {0, 1, 3}, {0, 0, 0}},        // 0
    {3, {0, 2, 5}, {1, 0, 0}},        // 1
    {3, {0, 1, 3}, {0, 0, 1}},        // 2
    {3, {0, 1, 4}, {0, 1, 0}},        // 3
    {3, {0, 1, 4}, {0, 1, 1}},        // 4
    {4, {0, 2, 6, 7}, {1, 1, 0, 0}},  // 5
    {4, {0, 2, 6, 7}, {1, 1, 0, 1}},  // 6
    {3, {0, 2, 5}, {1, 0, 1}},        // 7
    {4, {0, 2, 6, 8}, {1, 1, 1, 0}},  // 8
    {4, {0, 2, 6, 8}, {1, 1, 1, 1}},  // 9
};

bool is_zero(MotionVector v) { return v.x == 0 && v.y == 0; }

// One component of a coded vector.
void coded_component(BoolEncoder& e, const ProbTables& pt, int c, int32_t value) {
  const uint32_t m = static_cast<uint32_t>(value < 0 ? -value : value);
  bool_encode(e, m >= 8, pt.mv_long_probs[c]);
  if (m < 8) {
    const uint8_t* s = pt.mv_short_probs[c];
    // Magnitudes 0 to 7 take three binary choices. For 5 these are 1 with s[0], 0 with s[4] and 1
    // with s[5].
    bool_encode(e, m >= 4, s[0]);
    if (m < 4) {
      bool_encode(e, m >= 2, s[1]);
      if (m < 2)
        bool_encode(e, m, s[2]);
      else
        bool_encode(e, m - 2, s[3]);
    } else {
      bool_encode(e, m >= 6, s[4]);
      if (m < 6)
        bool_encode(e, m - 4, s[5]);
      else
        bool_encode(e, m - 6, s[6]);
    }
  } else {
    const uint8_t* l = pt.mv_long_bit_probs[c];
    // Bit 3 comes last because the higher bits decide whether it is sent. For 20 the loop sends 0,
    // 0, 1, 0, 0, 0, 1, and bit 3 follows as 0.
    for (int bit : {0, 1, 2, 7, 6, 5, 4}) bool_encode(e, (m >> bit) & 1u, l[bit]);
    // Below 16 bit 3 is implied (always 1 for 8..15) and not sent.
    if (m & 0xF0u) bool_encode(e, (m >> 3) & 1u, l[3]);
  }
  // Zero has no sign bit.
  if (m != 0) bool_encode(e, value < 0 ? 1 : 0, pt.mv_sign_probs[c]);
}

}  // namespace

void EncGrid::reset(int32_t mb_rows, int32_t mb_cols) {
  // Three extra entries on each side; every entry is refilled, so nothing of an earlier frame
  // remains.
  rows = mb_rows + 6;
  cols = mb_cols + 6;
  modes.assign(static_cast<size_t>(rows * cols), static_cast<uint8_t>(kModeIntra));
  vectors.assign(static_cast<size_t>(rows * cols), MotionVector{0, 0});
}

int32_t enc_find_candidates(const EncGrid& g, int32_t r, int32_t c, int32_t ref,
                            VectorCandidates& out) {
  // Index 12 stands for no nearest vector, one past the last table entry.
  out = VectorCandidates{{0, 0}, {0, 0}, 12};
  int i = 0;
  for (; i < 12; ++i) {
    const size_t at = static_cast<size_t>((r + kCandidates[i][0]) * g.cols + c + kCandidates[i][1]);
    if (kModeReference[g.modes[at]] == ref && !is_zero(g.vectors[at])) {
      out.nearest = g.vectors[at];
      out.nearest_index = i;
      break;
    }
  }
  if (i == 12) return 1;
  // The search resumes behind the nearest hit, and near must differ from it, so a repeated vector
  // is passed over.
  for (++i; i < 12; ++i) {
    const size_t at = static_cast<size_t>((r + kCandidates[i][0]) * g.cols + c + kCandidates[i][1]);
    const MotionVector v = g.vectors[at];
    if (kModeReference[g.modes[at]] == ref && !is_zero(v) && !(v == out.nearest)) {
      out.near = v;
      return 0;
    }
  }
  return 2;
}

void enc_mode(BoolEncoder& e, const ProbTables& pt, int32_t v, int32_t t, int32_t mode) {
  bool_encode(e, mode == t ? 1 : 0, pt.same_mode_probs[v][t]);
  if (mode == t) return;
  const TreePath& path = kModePaths[mode];
  for (int k = 0; k < path.n; ++k)
    bool_encode(e, static_cast<uint32_t>(path.bit[k]), pt.mode_tree_probs[v][t][path.node[k]]);
}

int32_t enc_coded_vector(BoolEncoder& e, const ProbTables& pt, MotionVector pred, MotionVector mv) {
  // The decoder adds in 16 bits; the shortest difference is the one sent.
  const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(mv.x - pred.x));
  const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(mv.y - pred.y));
  // Both components are tested before either is coded, so a refusal leaves the encoder untouched.
  if (dx < -255 || dx > 255 || dy < -255 || dy > 255) return kWriteUnrepresentable;
  coded_component(e, pt, 0, dx);
  coded_component(e, pt, 1, dy);
  return kWriteOk;
}

}  // namespace qdx
