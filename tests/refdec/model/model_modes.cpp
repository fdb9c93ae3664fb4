// Macroblock modes and motion vectors: candidate search, mode tree, coded vectors, bounds.
#include "tests/refdec/model/model.h"

namespace refdec {

namespace {

// Row and column offsets in search order. Each names a cell above, or to the left in the same row,
// so it was visited earlier in this frame. None reaches further than two cells, which the
// three-cell margin of the maps absorbs.
const int32_t kCandidates[12][2] = {{-1, 0},  {0, -1},  {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                    {-1, -2}, {-2, -1}, {-2, 1},  {-1, 2}, {-2, -2}, {-2, 2}};

struct Candidates {
  Mv nearest, near;
  // The value 12 means that no candidate was found.
  int32_t index = 12;
  bool found_near = false;
};

// Takes the first nonzero vector with the wanted reference as nearest, then continues from the
// next cell for one that differs from it. Vectors that are not found stay zero.
Candidates search(const Model& m, int32_t r, int32_t c, int32_t ref) {
  Candidates out;
  int32_t i = 0;
  for (; i < 12; ++i) {
    int32_t pos = (r + kCandidates[i][0]) * m.ext_cols + c + kCandidates[i][1];
    const Mv& v = m.vector_map[static_cast<size_t>(pos)];
    if (mode_ref(m.mode_map[static_cast<size_t>(pos)]) == ref && (v.x != 0 || v.y != 0)) {
      out.nearest = v;
      out.index = i;
      break;
    }
  }
  if (out.index < 12) {
    for (int32_t j = out.index + 1; j < 12; ++j) {
      int32_t pos = (r + kCandidates[j][0]) * m.ext_cols + c + kCandidates[j][1];
      const Mv& v = m.vector_map[static_cast<size_t>(pos)];
      if (mode_ref(m.mode_map[static_cast<size_t>(pos)]) == ref && (v.x != 0 || v.y != 0) &&
          !(v.x == out.nearest.x && v.y == out.nearest.y)) {
        out.near = v;
        out.found_near = true;
        break;
      }
    }
  }
  return out;
}

// One bit first asks whether the previous macroblock's mode repeats; only when it does not is the
// mode tree walked. Both use probabilities chosen by the context and the previous mode.
int32_t read_mode(Model& m, int32_t ctx, int32_t prev) {
  BoolDec& d = m.bd1;
  if (bool_decode(d, m.same_mode_probs[ctx][prev])) return prev;
  const uint8_t* n = m.mode_tree_probs[ctx][prev];
  if (!bool_decode(d, n[0])) {
    if (!bool_decode(d, n[1])) return bool_decode(d, n[3]) ? 2 : 0;
    return bool_decode(d, n[4]) ? 4 : 3;
  }
  if (!bool_decode(d, n[2])) return bool_decode(d, n[5]) ? 7 : 1;
  if (!bool_decode(d, n[6])) return bool_decode(d, n[7]) ? 6 : 5;
  return bool_decode(d, n[8]) ? 9 : 8;
}

// The short form covers magnitudes 0 to 7 through a small tree, and the long form reads separate
// bits.
int32_t read_component(Model& m, int32_t comp) {
  BoolDec& d = m.bd1;
  int32_t mag;
  if (!bool_decode(d, m.mv_long[comp])) {
    const uint8_t* s = m.mv_short[comp];
    if (!bool_decode(d, s[0])) {
      if (!bool_decode(d, s[1]))
        mag = bool_decode(d, s[2]);
      else
        mag = 2 + bool_decode(d, s[3]);
    } else {
      if (!bool_decode(d, s[4]))
        mag = 4 + bool_decode(d, s[5]);
      else
        mag = 6 + bool_decode(d, s[6]);
    }
  } else {
    const uint8_t* lb = m.mv_long_bits[comp];
    static const int32_t kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
    mag = 0;
    for (int32_t bit : kOrder) mag |= bool_decode(d, lb[bit]) << bit;
    // Bit 3 comes last because it is coded only when a higher bit is set. Without one the value
    // must be at least 8, or the short form would have held it, so the bit is implied: low bits 5
    // give 13.
    if ((mag & 0xF0) != 0)
      mag |= bool_decode(d, lb[3]) << 3;
    else
      mag |= 8;
  }
  // Zero has no sign bit, so reading one here would put the decoder out of step.
  if (mag != 0 && bool_decode(d, m.mv_sign[comp])) mag = -mag;
  return mag;
}

Mv read_coded_vector(Model& m, Mv pred) {
  Mv v;
  v.x = wrap16(pred.x + read_component(m, 0));
  v.y = wrap16(pred.y + read_component(m, 1));
  return v;
}

// Positions are in quarter samples, 64 to a macroblock, and must stay 8 units inside the extended
// area. At column 3 the lowest allowed horizontal vector is 8 - 192 = -184, or 46 samples to the
// left.
bool in_bounds(const Model& m, int32_t r, int32_t c, int32_t bx, int32_t by, int32_t size, Mv v) {
  int32_t X = 64 * c + bx + v.x;
  int32_t Y = 64 * r + by + v.y;
  return 8 <= X && X + size < 64 * m.ext_cols - 8 && 8 <= Y && Y + size < 64 * m.ext_rows - 8;
}

}  // namespace

bool model_read_modes(Model& m, int32_t r, int32_t c) {
  const size_t here = static_cast<size_t>(r * m.ext_cols + c);
  Candidates prev = search(m, r, c, 1);
  // Context 1 means no candidate, 2 only a nearest one, and 0 both.
  int32_t ctx = prev.index == 12 ? 1 : (prev.found_near ? 0 : 2);
  int32_t mode = read_mode(m, ctx, m.prev_mode);
  m.prev_mode = mode;
  m.mode_map[here] = static_cast<uint8_t>(mode);
  m.mb_mode = mode;
  Mv zero;
  // Only the cells directly above and to the left may predict a coded vector; a candidate found
  // further away leaves the prediction at zero.
  Mv prev_pred = prev.index < 2 ? prev.nearest : zero;
  if (mode == 7) {
    // All four block modes precede the first coded vector in the stream, so they are gathered
    // before any vector is read.
    int32_t bm[4];
    for (int32_t b = 0; b < 4; ++b) {
      int32_t hi = bool_decode_half(m.bd1);
      int32_t lo = bool_decode_half(m.bd1);
      static const int32_t kBlockModes[4] = {0, 2, 3, 4};
      bm[b] = kBlockModes[hi * 2 + lo];
    }
    int32_t sx = 0, sy = 0;
    for (int32_t b = 0; b < 4; ++b) {
      Mv v;
      if (bm[b] == 3)
        v = prev.nearest;
      else if (bm[b] == 4)
        v = prev.near;
      else if (bm[b] == 2)
        v = read_coded_vector(m, prev_pred);
      m.block_mode[b] = bm[b];
      m.block_mv[b] = v;
      sx += v.x;
      sy += v.y;
      if (!in_bounds(m, r, c, (b & 1) ? 32 : 0, (b & 2) ? 32 : 0, 32, v)) return false;
    }
    Mv chroma;
    // Averages the four luma vectors, with halves rounded away from zero: a sum of 6 gives 2 and a
    // sum of -6 gives -2.
    chroma.x = sx >= 0 ? (sx + 2) >> 2 : (sx + 1) >> 2;
    chroma.y = sy >= 0 ? (sy + 2) >> 2 : (sy + 1) >> 2;
    for (int32_t b = 4; b < 6; ++b) {
      m.block_mode[b] = 7;
      m.block_mv[b] = chroma;
    }
    // Later searches see one vector per macroblock, and for split macroblocks it is that of the
    // last luma block.
    m.vector_map[here] = m.block_mv[3];
    return true;
  }
  Mv v;
  switch (mode) {
    case 2: v = read_coded_vector(m, prev_pred); break;
    case 3: v = prev.nearest; break;
    case 4: v = prev.near; break;
    case 6: {
      // Modes 6, 8 and 9 use the golden frame, so they need candidates from neighbours that also
      // refer to it, not those found for the previous frame.
      Candidates g = search(m, r, c, 2);
      v = read_coded_vector(m, g.index < 2 ? g.nearest : zero);
      break;
    }
    case 8: v = search(m, r, c, 2).nearest; break;
    case 9: v = search(m, r, c, 2).near; break;
    default: break;
  }
  m.vector_map[here] = v;
  for (int32_t b = 0; b < 6; ++b) {
    m.block_mode[b] = mode;
    m.block_mv[b] = v;
  }
  return in_bounds(m, r, c, 0, 0, 64, v);
}

}  // namespace refdec
