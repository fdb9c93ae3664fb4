// Motion estimation: whole-sample diamond search, then sub-sample refinement.
#include "vp6enc/enc_motion.h"

#include <cstring>

#include "vp6/modes_vectors.h"
#include "vp6/predict_fetch.h"
#include "vp6enc/enc_internal.h"

namespace qdx {
namespace {

const uint8_t* reference_base(const Vp6Core& core, int32_t mode) {
  return kModeReference[mode] == 2 ? core.golden_base : core.previous_base;
}

int32_t area_size(const MotionArea& a) { return a.block < 0 ? 16 : 8; }

// Cost of a whole-sample vector, straight from the reference plane.
float fullpel_cost(const Vp6Core& core, const MotionArea& a, MotionVector mv) {
  const int32_t k = a.block < 0 ? 0 : a.block;
  const int32_t n = area_size(a);
  const uint8_t* ref = reference_base(core, a.mode) +
                       enc_block_offset(core, a.mb_row, a.mb_col, k) +
                       static_cast<ptrdiff_t>(mv.y / 4) * core.y_stride + mv.x / 4;
  const float bits = enc_vector_bits(*a.probs, mv.x - a.pred.x, mv.y - a.pred.y);
  return static_cast<float>(enc_sad(a.src, a.src_stride, ref, core.y_stride, n, n)) +
         a.lambda * bits;
}

// Cost of any vector through the decoder's prediction.
float exact_cost(Vp6Core& core, const MotionArea& a, MotionVector mv) {
  uint8_t pred[64];
  uint32_t sad = 0;
  const int32_t first = a.block < 0 ? 0 : a.block, last = a.block < 0 ? 3 : a.block;
  for (int32_t k = first; k <= last; ++k) {
    enc_predict_block(core, a.mb_row, a.mb_col, k, a.mode, mv, pred);
    const int32_t dx = a.block < 0 ? (k & 1) * 8 : 0, dy = a.block < 0 ? (k >> 1) * 8 : 0;
    sad += enc_sad(a.src + dy * a.src_stride + dx, a.src_stride, pred, 8, 8, 8);
  }
  return static_cast<float>(sad) +
         a.lambda * enc_vector_bits(*a.probs, mv.x - a.pred.x, mv.y - a.pred.y);
}

}  // namespace

int32_t enc_block_offset(const Vp6Core& core, int32_t mb_row, int32_t mb_col, int32_t k) {
  const int32_t r = mb_row + 3;
  if (k < 4)
    return 16 * core.y_stride * r + 48 + 16 * mb_col + (k & 1) * 8 + (k >> 1) * 8 * core.y_stride;
  const int32_t u = core.y_plane_size + 8 * core.uv_stride * r + 24 + 8 * mb_col;
  return k == 4 ? u : u + (core.yu_plane_size - core.y_plane_size);
}

bool enc_vector_in_bounds(const Vp6Core& core, const MotionArea& a, MotionVector mv) {
  const int32_t bx = a.block < 0 ? 0 : (a.block & 1) * 32;
  const int32_t by = a.block < 0 ? 0 : (a.block >> 1) * 32;
  return mv_in_bounds(core, 64 * (a.mb_col + 3) + bx + mv.x, 64 * (a.mb_row + 3) + by + mv.y,
                      a.block < 0 ? 64 : 32);
}

void enc_predict_block(Vp6Core& core, int32_t mb_row, int32_t mb_col, int32_t k, int32_t mode,
                       MotionVector mv, uint8_t* out) {
  BlockState& b = core.blocks[k];
  b.offset = enc_block_offset(core, mb_row, mb_col, k);
  const uint8_t* base = reference_base(core, mode);
  if (mode == kModeIntra) {
    std::memset(out, 128, 64);
    return;
  }
  if (mv.x == 0 && mv.y == 0) {
    for (int r = 0; r < 8; ++r)
      std::memcpy(out + 8 * r, base + b.offset + static_cast<ptrdiff_t>(r) * b.stride, 8);
    return;
  }
  b.mv = mv;
  b.mode = mode;
  core.mb_mode = mode;
  predict_fetch(core, k);
  std::memcpy(out, b.prediction, 64);
}

MotionResult enc_motion_search(Vp6Core& core, const MotionArea& a,
                               std::initializer_list<MotionVector> starts, int32_t range) {
  MotionResult best;
  const auto usable = [&](MotionVector mv) {
    const int32_t dx = mv.x - a.pred.x, dy = mv.y - a.pred.y;
    return dx >= -255 && dx <= 255 && dy >= -255 && dy <= 255 && enc_vector_in_bounds(core, a, mv);
  };
  // Whole-sample starts.
  for (MotionVector s : starts) {
    const MotionVector mv{static_cast<int16_t>(s.x & ~3), static_cast<int16_t>(s.y & ~3)};
    if (!usable(mv)) continue;
    const float c = fullpel_cost(core, a, mv);
    if (c < best.cost) best = MotionResult{mv, c};
  }
  if (best.cost >= 1e30f) return best;
  const MotionVector origin = best.mv;
  static constexpr int8_t kDiamond[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  static constexpr int8_t kSquare[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                           {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int32_t step : {8, 4, 2, 1}) {
    for (int iter = 0; iter < 16; ++iter) {
      bool moved = false;
      const MotionVector centre = best.mv;
      const int n = step == 1 ? 8 : 4;
      for (int i = 0; i < n; ++i) {
        const int8_t* d = step == 1 ? kSquare[i] : kDiamond[i];
        const MotionVector mv{static_cast<int16_t>(centre.x + 4 * step * d[0]),
                              static_cast<int16_t>(centre.y + 4 * step * d[1])};
        if (mv.x - origin.x > 4 * range || origin.x - mv.x > 4 * range ||
            mv.y - origin.y > 4 * range || origin.y - mv.y > 4 * range || !usable(mv))
          continue;
        const float c = fullpel_cost(core, a, mv);
        if (c < best.cost) {
          best = MotionResult{mv, c};
          moved = true;
        }
      }
      if (!moved) break;
    }
  }
  // The whole-sample cost read the plane directly; compare sub-sample steps exactly.
  best.cost = exact_cost(core, a, best.mv);
  // Half, then quarter steps: the four axis neighbours, then the diagonal between the better
  // horizontal and the better vertical one.
  for (int32_t step : {2, 1}) {
    const MotionVector centre = best.mv;
    int32_t dir[2] = {0, 0};
    float axis_best[2] = {1e30f, 1e30f};
    for (const auto& d : kDiamond) {
      const MotionVector mv{static_cast<int16_t>(centre.x + step * d[0]),
                            static_cast<int16_t>(centre.y + step * d[1])};
      if (!usable(mv)) continue;
      const float c = exact_cost(core, a, mv);
      const int axis = d[0] != 0 ? 0 : 1;
      if (c < axis_best[axis]) {
        axis_best[axis] = c;
        dir[axis] = d[0] + d[1];
      }
      if (c < best.cost) best = MotionResult{mv, c};
    }
    if (dir[0] != 0 && dir[1] != 0) {
      const MotionVector mv{static_cast<int16_t>(centre.x + step * dir[0]),
                            static_cast<int16_t>(centre.y + step * dir[1])};
      if (usable(mv))
        if (const float c = exact_cost(core, a, mv); c < best.cost) best = MotionResult{mv, c};
    }
  }
  return best;
}

}  // namespace qdx
