// Motion estimation: whole-sample diamond search, then sub-sample refinement.
#include "vp6enc/enc_motion.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "vp6enc/enc_internal.h"
#include "vp6enc/enc_kernels.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

const PlanarFrame& reference_of(const EncReferences& refs, int32_t mode) {
  return kModeReference[mode] == 2 ? *refs.golden : *refs.previous;
}

int32_t area_size(const MotionArea& a) { return a.block < 0 ? 16 : 8; }

// Block k (0..5) of visible macroblock (r, c) in frame f: its top-left sample, position and
// plane stride.
struct BlockPlace {
  const uint8_t* plane;
  int32_t stride, x, y;
};
BlockPlace place_of(const PlanarFrame& f, int32_t mb_row, int32_t mb_col, int32_t k) {
  if (k < 4) return {f.y, f.y_stride, 16 * mb_col + (k & 1) * 8, 16 * mb_row + (k >> 1) * 8};
  return {k == 4 ? f.u : f.v, f.uv_stride, 8 * mb_col, 8 * mb_row};
}

// Cost of any vector through the decoder's prediction, the difference measured in the transform
// domain (what the residual coding pays for) rather than by sample.
float exact_cost(const EncKernels& kern, const EncReferences& refs, const MotionArea& a,
                 MotionVector mv, PredictCopy* copies, uint8_t (*pred)[64]) {
  uint32_t satd = 0;
  const int32_t first = a.block < 0 ? 0 : a.block, last = a.block < 0 ? 3 : a.block;
  for (int32_t k = first; k <= last; ++k)
    enc_predict_block(refs, a.mb_row, a.mb_col, k, a.mode, mv, pred[k - first], &copies[k - first]);
  if (a.block < 0 && !a.effort.subsample_sad) {
    satd = kern.satd_mb(a.src, a.src_stride, pred[0]);
  } else {
    for (int32_t k = first; k <= last; ++k) {
      const int32_t dx = a.block < 0 ? (k & 1) * 8 : 0, dy = a.block < 0 ? (k >> 1) * 8 : 0;
      const uint8_t* src = a.src + dy * a.src_stride + dx;
      satd += a.effort.subsample_sad ? kern.sad(src, a.src_stride, pred[k - first], 8, 8, 8)
                                     : kern.satd8(src, a.src_stride, pred[k - first], 8);
    }
  }
  return static_cast<float>(satd) +
         a.lambda * a.vector_cost->bits(mv.x - a.pred.x, mv.y - a.pred.y);
}

}  // namespace

void EncVectorCost::build(const ProbTables& pt) {
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t v = -255; v <= 255; ++v) component[c][v + 255] = enc_component_bits(pt, c, v);
}

void enc_predict_block(const EncReferences& refs, int32_t mb_row, int32_t mb_col, int32_t k,
                       int32_t mode, MotionVector mv, uint8_t* out, PredictCopy* copy) {
  if (mode == kModeIntra) {
    std::memset(out, 128, 64);
    return;
  }
  const BlockPlace p = place_of(reference_of(refs, mode), mb_row, mb_col, k);
  if (mv.x == 0 && mv.y == 0) {
    const uint8_t* src = p.plane + static_cast<ptrdiff_t>(p.y) * p.stride + p.x;
    for (int r = 0; r < 8; ++r)
      std::memcpy(out + 8 * r, src + static_cast<ptrdiff_t>(r) * p.stride, 8);
    return;
  }
  if (copy != nullptr)
    vp6_predict_block_reusing(p.plane, p.stride, p.x, p.y, mv, k >= 4, refs.settings, *copy, out);
  else
    vp6_predict_block(p.plane, p.stride, p.x, p.y, mv, k >= 4, refs.settings, out);
}

MotionResult enc_motion_search(const EncReferences& refs, const MotionArea& a,
                               std::initializer_list<MotionVector> starts, int32_t range) {
  MotionResult best;
  const EncKernels& kernels = enc_kernels();
  // The whole-sample cost, straight from the reference plane.
  const int32_t size = area_size(a);
  const BlockPlace place =
      place_of(reference_of(refs, a.mode), a.mb_row, a.mb_col, a.block < 0 ? 0 : a.block);
  const uint8_t* const at = place.plane + static_cast<ptrdiff_t>(place.y) * place.stride + place.x;
  const auto fullpel_cost = [&](MotionVector mv) {
    const uint8_t* ref = at + static_cast<ptrdiff_t>(mv.y / 4) * place.stride + mv.x / 4;
    const float bits = a.vector_cost->bits(mv.x - a.pred.x, mv.y - a.pred.y);
    return static_cast<float>(kernels.sad(a.src, a.src_stride, ref, place.stride, size, size)) +
           a.lambda * bits;
  };
  const auto usable = [&](MotionVector mv) {
    const int32_t dx = mv.x - a.pred.x, dy = mv.y - a.pred.y;
    return dx >= -255 && dx <= 255 && dy >= -255 && dy <= 255 && enc_vector_in_bounds(refs, a, mv);
  };
  // The last whole-sample points measured, for the half-sample side choice.
  struct Measured {
    MotionVector mv;
    float cost;
  };
  Measured measured[16];
  size_t n_measured = 0;
  // Whole-sample starts; one that repeats an earlier one repeats its cost (neighbours and the
  // last frame often agree).
  MotionVector tried[16];
  float tried_cost[16];
  size_t n_tried = 0;
  for (MotionVector s : starts) {
    const MotionVector mv{static_cast<int16_t>(s.x & ~3), static_cast<int16_t>(s.y & ~3)};
    size_t same = 0;
    while (same < n_tried && !(tried[same] == mv)) ++same;
    float c;
    if (same < n_tried) {
      c = tried_cost[same];
    } else {
      if (!usable(mv)) continue;
      c = fullpel_cost(mv);
      if (n_tried < 16) {
        tried[n_tried] = mv;
        tried_cost[n_tried++] = c;
      }
    }
    measured[n_measured++ % 16] = Measured{mv, c};
    if (c < best.cost) best = MotionResult{mv, c};
  }
  if (best.cost >= 1e30f) return best;
  const MotionEffort& e = a.effort;
  const MotionVector origin = best.mv;
  // Whole-sample points already weighed within the range: weighing one again cannot move the
  // best (it lost to the best of its time or was overtaken since, and costs only fall), so it
  // is skipped. Wider ranges than the map covers weigh every point.
  constexpr int32_t kMapRange = 32;
  const int32_t side = 2 * range + 1;
  uint64_t seen[(2 * kMapRange + 1) * (2 * kMapRange + 1) / 64 + 1];
  const bool mapped = range >= 0 && range <= kMapRange;
  if (mapped) std::memset(seen, 0, static_cast<size_t>((side * side) / 64 + 1) * sizeof seen[0]);
  // Whether mv (within the range) was weighed already, marking it.
  const auto weighed = [&](MotionVector mv) {
    if (!mapped) return false;
    const int32_t bit = ((mv.y - origin.y) / 4 + range) * side + (mv.x - origin.x) / 4 + range;
    const uint64_t m = uint64_t{1} << (bit & 63);
    const bool was = (seen[bit >> 6] & m) != 0;
    seen[bit >> 6] |= m;
    return was;
  };
  for (MotionVector s : starts) {
    const MotionVector mv{static_cast<int16_t>(s.x & ~3), static_cast<int16_t>(s.y & ~3)};
    if (mv.x - origin.x <= 4 * range && origin.x - mv.x <= 4 * range &&
        mv.y - origin.y <= 4 * range && origin.y - mv.y <= 4 * range)
      weighed(mv);
  }
  static constexpr int8_t kDiamond[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  static constexpr int8_t kSquare[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                           {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int32_t step = e.first_step; step >= 1 && !(best.cost < e.good_enough); step /= 2) {
    for (int iter = 0; iter < e.iterations; ++iter) {
      bool moved = false;
      const MotionVector centre = best.mv;
      const bool square = step == 1 && e.square;
      const int n = square ? 8 : 4;
      for (int i = 0; i < n; ++i) {
        const int8_t* d = square ? kSquare[i] : kDiamond[i];
        const MotionVector mv{static_cast<int16_t>(centre.x + 4 * step * d[0]),
                              static_cast<int16_t>(centre.y + 4 * step * d[1])};
        if (mv.x - origin.x > 4 * range || origin.x - mv.x > 4 * range ||
            mv.y - origin.y > 4 * range || origin.y - mv.y > 4 * range || weighed(mv) ||
            !usable(mv))
          continue;
        const float c = fullpel_cost(mv);
        measured[n_measured++ % 16] = Measured{mv, c};
        if (c < best.cost) {
          best = MotionResult{mv, c};
          moved = true;
        }
      }
      if (!moved) break;
    }
  }
  // Without sub-sample steps, or where the match is settled, the plane's cost stands.
  if (!e.subsample || best.cost < e.settled) return best;
  const bool good_enough = best.cost < e.good_enough;
  // The whole-sample cost read the plane directly; compare sub-sample steps exactly. Their
  // vectors share few whole-sample parts, so each block keeps its last filtered copy.
  PredictCopy copies[4];
  // The prediction of the best vector so far, and room for the one weighed.
  alignas(16) uint8_t preds[2][4][64];
  uint8_t(*best_pred)[64] = preds[0];
  uint8_t(*trial)[64] = preds[1];
  best.cost = exact_cost(kernels, refs, a, best.mv, copies, best_pred);
  const auto weigh = [&](MotionVector mv) {
    const float c = exact_cost(kernels, refs, a, mv, copies, trial);
    if (c < best.cost) std::swap(best_pred, trial);
    return c;
  };
  // Half, then quarter steps: the four axis neighbours, then the diagonal between the better
  // horizontal and the better vertical one.
  // The better half-sample side of each axis, and whether a half-sample step moved along it.
  int32_t half_side[2] = {0, 0};
  bool half_moved[2] = {false, false};
  for (int32_t step : {2, 1}) {
    if (good_enough && e.settle) break;
    if (step == 1 && !e.quarter) break;
    const bool diagonal = step == 2 ? e.half_diagonal : e.quarter_diagonal;
    const MotionVector centre = best.mv;
    int32_t dir[2] = {0, 0};
    float axis_best[2] = {1e30f, 1e30f};
    // On each axis whose two whole-sample neighbours were measured, the half-sample point on
    // the cheaper one's side.
    int32_t toward[2] = {0, 0};
    if (step == 2 && e.half_toward_whole) {
      const auto cost_at = [&](int32_t dx, int32_t dy) {
        const MotionVector mv{static_cast<int16_t>(centre.x + dx),
                              static_cast<int16_t>(centre.y + dy)};
        for (size_t i = 0; i < n_measured && i < 16; ++i)
          if (measured[i].mv == mv) return measured[i].cost;
        return -1.0f;
      };
      for (int axis = 0; axis < 2; ++axis) {
        const float minus = cost_at(axis == 0 ? -4 : 0, axis == 0 ? 0 : -4);
        const float plus = cost_at(axis == 0 ? 4 : 0, axis == 0 ? 0 : 4);
        if (minus >= 0 && plus >= 0) toward[axis] = plus < minus ? 1 : -1;
      }
    }
    for (const auto& d : kDiamond) {
      const int axis = d[0] != 0 ? 0 : 1;
      if (toward[axis] != 0 && d[0] + d[1] != toward[axis]) continue;
      // Where the half-sample step stayed, the optimum lies on its better side.
      if (step == 1 && e.quarter_toward_half && !half_moved[axis] && half_side[axis] != 0 &&
          d[0] + d[1] != half_side[axis])
        continue;
      const MotionVector mv{static_cast<int16_t>(centre.x + step * d[0]),
                            static_cast<int16_t>(centre.y + step * d[1])};
      if (!usable(mv)) continue;
      const float c = weigh(mv);
      if (c < axis_best[axis]) {
        axis_best[axis] = c;
        dir[axis] = d[0] + d[1];
      }
      if (c < best.cost) best = MotionResult{mv, c};
    }
    if (diagonal && dir[0] != 0 && dir[1] != 0) {
      const MotionVector mv{static_cast<int16_t>(centre.x + step * dir[0]),
                            static_cast<int16_t>(centre.y + step * dir[1])};
      if (usable(mv))
        if (const float c = weigh(mv); c < best.cost) best = MotionResult{mv, c};
    }
    if (step == 2) {
      half_side[0] = dir[0];
      half_side[1] = dir[1];
      half_moved[0] = best.mv.x != centre.x;
      half_moved[1] = best.mv.y != centre.y;
    }
  }
  if (a.prediction != nullptr) {
    std::memcpy(a.prediction, best_pred, a.block < 0 ? 4 * 64 : 64);
    *a.predicted = true;
  }
  return best;
}

}  // namespace qdx
