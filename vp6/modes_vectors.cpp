// Macroblock modes and motion vectors of inter frames: candidates, mode tree, coded vectors.
#include "vp6/modes_vectors.h"

#include "common/intops.h"

namespace qdx {

namespace {

// Reads one signed vector component. The short form is a three-level tree for magnitudes 0 to 7,
// the long form codes 8 to 255 bit by bit, and a sign follows only for a non-zero magnitude.
int32_t read_component(BoolDecoder& bd, const ProbTables& pt, int comp) {
  int32_t mag;
  if (!bool_decode(bd, pt.mv_long_probs[comp])) {
    const uint8_t* s = pt.mv_short_probs[comp];
    if (!bool_decode(bd, s[0]))
      mag = !bool_decode(bd, s[1]) ? static_cast<int32_t>(bool_decode_bit(bd, s[2]))
                                   : 2 + static_cast<int32_t>(bool_decode_bit(bd, s[3]));
    else
      mag = !bool_decode(bd, s[4]) ? 4 + static_cast<int32_t>(bool_decode_bit(bd, s[5]))
                                   : 6 + static_cast<int32_t>(bool_decode_bit(bd, s[6]));
  } else {
    const uint8_t* lb = pt.mv_long_bit_probs[comp];
    // Bit 3 is left until last because it may be implied. If bits 4 to 7 are all clear, the long
    // form still means at least 8, so bit 3 is set without reading: 5 becomes 13. With bit 4 set,
    // 21 stays 21 or becomes 29 by a coded bit.
    static constexpr int kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
    mag = 0;
    for (int bit : kOrder) mag |= static_cast<int32_t>(bool_decode_bit(bd, lb[bit])) << bit;
    if (mag & 0xF0)
      mag |= static_cast<int32_t>(bool_decode_bit(bd, lb[3])) << 3;
    else
      mag |= 8;
  }
  if (mag != 0) {
    // negative is 0 or -1, and xor then subtract negates on -1: 5 becomes -6, then -5.
    const int32_t negative = -static_cast<int32_t>(bool_decode_bit(bd, pt.mv_sign_probs[comp]));
    mag = (mag ^ negative) - negative;
  }
  return mag;
}

// Mode under vector context v and previous mode t.
inline int32_t read_mode(BoolDecoder& bd, const ProbTables& pt, int32_t v, int32_t t) {
  // One flag repeats the previous mode; otherwise the tree's leaves are the mode numbers
  // themselves. Decisions 1, 0, 1 use p[0], p[2] and p[5] and give mode 7.
  if (bool_decode(bd, pt.same_mode_probs[v][t])) return t;
  const uint8_t* p = pt.mode_tree_probs[v][t];
  if (!bool_decode(bd, p[0])) {
    if (!bool_decode(bd, p[1])) return bool_decode(bd, p[3]) ? 2 : 0;
    return bool_decode(bd, p[4]) ? 4 : 3;
  }
  if (!bool_decode(bd, p[2])) return bool_decode(bd, p[5]) ? 7 : 1;
  if (!bool_decode(bd, p[6])) return bool_decode(bd, p[7]) ? 6 : 5;
  return bool_decode(bd, p[8]) ? 9 : 8;
}

inline MotionVector read_coded(BoolDecoder& bd, const ProbTables& pt, MotionVector pred) {
  // Both reads advance the same decoder, so x has to come before y.
  const int32_t dx = read_component(bd, pt, 0);
  const int32_t dy = read_component(bd, pt, 1);
  return MotionVector{wrap16(pred.x + dx), wrap16(pred.y + dy)};
}

// The nearest vector predicts only when it was found at one of the first two neighbour offsets.
// The index 12 of an empty search falls to the zero vector as well.
MotionVector predictor_of(const VectorCandidates& cand) {
  return cand.nearest_index < 2 ? cand.nearest : MotionVector{0, 0};
}

void set_all_blocks(Vp6Core& core, int32_t mode, MotionVector mv) {
  for (BlockState& b : core.blocks) {
    b.mode = mode;
    b.mv = mv;
  }
}

}  // namespace

int32_t mv_find_candidates(const Vp6Core& core, int32_t mb, int32_t ref, VectorCandidates& out) {
  out.nearest = MotionVector{0, 0};
  out.near = MotionVector{0, 0};
  out.nearest_index = 12;
  int i = 0;
  // Neighbours count only if their mode uses `ref` and their vector is non-zero. With (4,0) at
  // index 1, (4,0) at 3 and (0,8) at 6, nearest is (4,0), near is (0,8) and the answer is 0.
  for (; i < 12; ++i) {
    const int32_t n = mb + core.neighbour_offsets[i];
    const MotionVector v = core.vector_map[n];
    if (kModeReference[core.mode_map[n]] == ref && (v.x != 0 || v.y != 0)) {
      out.nearest = v;
      out.nearest_index = i;
      break;
    }
  }
  if (i == 12) return 1;
  // Resumes after the first hit and skips repeats of it, so near is always different from nearest,
  // or zero if nothing else turns up.
  for (++i; i < 12; ++i) {
    const int32_t n = mb + core.neighbour_offsets[i];
    const MotionVector v = core.vector_map[n];
    if (kModeReference[core.mode_map[n]] == ref && (v.x != 0 || v.y != 0) && !(v == out.nearest)) {
      out.near = v;
      return 0;
    }
  }
  return 2;
}

int32_t mv_read_mode(Vp6Core& core, int32_t v, int32_t t) {
  BoolDecoder bd = core.bool_dec[0];
  const int32_t mode = read_mode(bd, core.probs, v, t);
  // The decoder was advanced in a copy; without this write-back the next read would see the same
  // bits again.
  core.bool_dec[0] = bd;
  return mode;
}

MotionVector mv_read_coded(Vp6Core& core, MotionVector pred) {
  BoolDecoder bd = core.bool_dec[0];
  const MotionVector mv = read_coded(bd, core.probs, pred);
  core.bool_dec[0] = bd;
  return mv;
}

bool mv_in_bounds(const Vp6Core& core, int32_t x, int32_t y, int32_t size) {
  // The lower bound is inclusive and the upper one strict: with mv_max_x at 192 and size 64, the
  // largest x accepted is 127.
  return x >= core.mv_min_x && x + size < core.mv_max_x && y >= core.mv_min_y &&
         y + size < core.mv_max_y;
}

namespace {

bool decode_macroblock(Vp6Core& core, BoolDecoder& bd, int32_t r, int32_t c) {
  const int32_t mb = r * core.ext_mb_cols + c;
  VectorCandidates& prev = core.candidates[0];
  VectorCandidates& gold = core.candidates[1];
  // The mode context comes from the previous-frame search even if the mode turns out to be a
  // golden one; the golden search runs only for modes that need it.
  const int32_t ctx = mv_find_candidates(core, mb, 1, prev);
  const int32_t mode = read_mode(bd, core.probs, ctx, core.prev_mode);
  core.prev_mode = mode;
  core.mode_map[mb] = static_cast<uint8_t>(mode);
  core.mb_mode = mode;

  MotionVector mv{0, 0};
  switch (mode) {
    case kModeInterCoded: mv = read_coded(bd, core.probs, predictor_of(prev)); break;
    case kModeInterNearest: mv = prev.nearest; break;
    case kModeInterNear: mv = prev.near; break;
    case kModeGoldenCoded:
      mv_find_candidates(core, mb, 2, gold);
      mv = read_coded(bd, core.probs, predictor_of(gold));
      break;
    case kModeGoldenNearest:
      mv_find_candidates(core, mb, 2, gold);
      mv = gold.nearest;
      break;
    case kModeGoldenNear:
      mv_find_candidates(core, mb, 2, gold);
      mv = gold.near;
      break;
    case kModeFourVectors: {
      static constexpr int32_t kBlockModes[4] = {kModeInterZero, kModeInterCoded, kModeInterNearest,
                                                 kModeInterNear};
      // All four block modes precede the first block vector in the stream, so this loop cannot be
      // merged with the next.
      for (int k = 0; k < 4; ++k) core.blocks[k].mode = kBlockModes[bool_literal(bd, 2)];
      int32_t sx = 0, sy = 0;
      for (int k = 0; k < 4; ++k) {
        // Every block uses the macroblock's own candidates; vectors of earlier blocks in the same
        // macroblock do not serve as predictors.
        BlockState& b = core.blocks[k];
        MotionVector v{0, 0};
        if (b.mode == kModeInterCoded)
          v = read_coded(bd, core.probs, predictor_of(prev));
        else if (b.mode == kModeInterNearest)
          v = prev.nearest;
        else if (b.mode == kModeInterNear)
          v = prev.near;
        b.mv = v;
        // Bit 0 of k selects the right column and bit 1 the lower row, 32 quarter samples being 8
        // samples.
        const int32_t bx = (k & 1) ? 32 : 0, by = (k & 2) ? 32 : 0;
        // A failing block ends the macroblock at once, before the chroma blocks and vector_map are
        // written.
        if (!mv_in_bounds(core, 64 * c + bx + v.x, 64 * r + by + v.y, 32)) return false;
        sx += v.x;
        sy += v.y;
      }
      // Averages four vectors, rounding halves away from zero: a sum of 6 gives 2, and -6 gives -5
      // >> 2 = -2. The smaller offset for negative sums keeps both signs symmetric.
      const auto chroma = [](int32_t s) { return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2; };
      const MotionVector cv{static_cast<int16_t>(chroma(sx)), static_cast<int16_t>(chroma(sy))};
      for (int k = 4; k < 6; ++k) {
        core.blocks[k].mode = kModeFourVectors;
        core.blocks[k].mv = cv;
      }
      // The lower right block's vector stands for the whole macroblock in later neighbour
      // searches.
      core.vector_map[mb] = core.blocks[3].mv;
      return true;
    }
    default: break;
  }
  // Modes without a case above arrive here with a zero vector. Map and blocks are filled before
  // the bounds test, so they hold the vector even when the answer is false.
  core.vector_map[mb] = mv;
  set_all_blocks(core, mode, mv);
  return mv_in_bounds(core, 64 * c + mv.x, 64 * r + mv.y, 64);
}

}  // namespace

bool mv_decode_macroblock(Vp6Core& core, int32_t r, int32_t c) {
  // The first partition's decoder stays in a local for the whole macroblock.
  BoolDecoder bd = core.bool_dec[0];
  const bool ok = decode_macroblock(core, bd, r, c);
  // Written back on failure too, so the decoder position reflects everything read.
  core.bool_dec[0] = bd;
  return ok;
}

}  // namespace qdx
