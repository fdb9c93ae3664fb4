// Frame driver: header, frame body, reference update and the core get-frame, in fixed order.
#include "vp6/frame_driver.h"

#include <cstring>
#include <utility>

#include "vp6/dc_predict.h"
#include "vp6/dequant.h"
#include "vp6/frame_borders.h"
#include "vp6/frame_parking.h"
#include "vp6/frame_header.h"
#include "vp6/huffman.h"
#include "vp6/modes_vectors.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/postproc_level.h"
#include "vp6/postproc_run.h"
#include "vp6/predict_fetch.h"
#include "vp6/prob_model.h"
#include "vp6/residual_zero.h"
#include "vp6/row_progress.h"
#include "vp6/tokens.h"

namespace qdx {

namespace {

// The frame's prediction settings and the plans of the current macroblock's vectors: one for
// the luma and one for the chroma blocks (index 0 and 4), one per block with four vectors.
struct MacroblockPlans {
  PredictSettings settings;
  PredictPlan plan[6];
  int32_t luma_index_mask;  // 3 with four vectors, else 0: plan[k & mask] of luma block k
};

[[gnu::always_inline]] inline void plan_macroblock(const Vp6Core& core, MacroblockPlans& m) {
  switch (core.mb_mode) {
    case kModeInterZero:
    case kModeGoldenZero:
    case kModeIntra: return;
    case kModeFourVectors:
      for (int k = 0; k < 4; ++k) m.plan[k] = predict_plan(core.blocks[k].mv, false, m.settings);
      m.luma_index_mask = 3;
      break;
    default:
      m.plan[0] = predict_plan(core.blocks[0].mv, false, m.settings);
      m.luma_index_mask = 0;
      break;
  }
  m.plan[4] = predict_plan(core.blocks[4].mv, true, m.settings);
}

[[gnu::always_inline]] inline void fetch(Vp6Core& core, const PixelOps& ops,
                                         const MacroblockPlans& m, int k) {
  predict_fetch_planned(core, ops, m.settings, m.plan[k < 4 ? (k & m.luma_index_mask) : 4], k);
}

// A block without residual: the prediction itself.
[[gnu::always_inline]] inline void reconstruct_zero_residual(Vp6Core& core, const PixelOps& ops,
                                                             const MacroblockPlans& m, int k,
                                                             uint8_t* dst) {
  BlockState& b = core.blocks[k];
  const ptrdiff_t stride = b.stride;
  switch (core.mb_mode) {
    case kModeInterZero:
      ops.predict.copy_block(core.previous_base + b.offset, dst, b.stride);
      break;
    case kModeGoldenZero: ops.predict.copy_block(core.golden_base + b.offset, dst, b.stride); break;
    case kModeIntra:
      for (int r = 0; r < 8; ++r) std::memset(dst + r * stride, 128, 8);
      break;
    default:
      fetch(core, ops, m, k);
      ops.transform.recon_pred_copy(b.prediction, dst, b.stride);
      break;
  }
}

[[gnu::always_inline]] inline void reconstruct_block(Vp6Core& core, const PixelOps& ops,
                                                     const MacroblockPlans& m, int k) {
  BlockState& b = core.blocks[k];
  uint8_t* dst = core.current_base + b.offset;
  if (b.residual_zero) {
    reconstruct_zero_residual(core, ops, m, k, dst);
    return;
  }
  // By the macroblock's mode: inside a four-vector macroblock a zero-vector block takes the
  // fetch too, which gives the same bytes as the copy.
  switch (core.mb_mode) {
    case kModeInterZero:
      ops.transform.recon_copy_add(dst, core.previous_base + b.offset, b.residual, b.stride);
      break;
    case kModeGoldenZero:
      ops.transform.recon_copy_add(dst, core.golden_base + b.offset, b.residual, b.stride);
      break;
    case kModeIntra: ops.transform.recon_intra(dst, b.residual, b.stride); break;
    default:
      fetch(core, ops, m, k);
      ops.transform.recon_pred_add(b.prediction, b.residual, dst, b.stride);
      break;
  }
}

void start_row(Vp6Core& core, int32_t r) {
  tokens_reset_left(core);
  const Vp6FrameGeometry& g = core.geometry;
  for (int32_t k = 0; k < 6; ++k) core.blocks[k].offset = vp6_block_offset(g, k, r, g.mb_margin);
  core.blocks[0].above = core.blocks[2].above = core.above_ctx[0] + 6;
  core.blocks[1].above = core.blocks[3].above = core.above_ctx[0] + 7;
  core.blocks[4].above = core.above_ctx[1] + 3;
  core.blocks[5].above = core.above_ctx[2] + 3;
}

// The borders of visible macroblock row `row` of the frame being decoded, while its samples are
// still in cache (nothing reads the current frame's borders before the frame is done).
void extend_mb_row(PlanarFrame& f, int32_t row, bool luma_only) {
  frame_extend_band(f, 0, 16 * row, 16);
  if (luma_only) return;
  frame_extend_band(f, 1, 8 * row, 8);
  frame_extend_band(f, 2, 8 * row, 8);
}

// The borders of the rows from visible macroblock row `row` on: what a stopped frame left.
void extend_rest(PlanarFrame& f, int32_t row, bool luma_only) {
  if (16 * row >= f.height) return;
  frame_extend_band(f, 0, 16 * row, f.height - 16 * row);
  if (luma_only) return;
  frame_extend_band(f, 1, 8 * row, f.uv_height - 8 * row);
  frame_extend_band(f, 2, 8 * row, f.uv_height - 8 * row);
}

void next_column(Vp6Core& core) {
  for (int k = 0; k < 4; ++k) {
    core.blocks[k].offset += 16;
    core.blocks[k].above += 2;
  }
  for (int k = 4; k < 6; ++k) {
    core.blocks[k].offset += 8;
    core.blocks[k].above += 1;
  }
}

// The macroblock rows of a frame with kBlocks blocks a macroblock (4 in an alpha decoder, else
// 6); the per-block loops unrolled, so that no loop exit is predicted between blocks.
template <int kBlocks>
int32_t decode_macroblocks(Vp6Core& core, const PixelOps& ops, MacroblockPlans& plans) {
  const int32_t margin = core.geometry.mb_margin;
  for (int32_t r = margin; r < core.ext_mb_rows - margin; ++r) {
    start_row(core, r);
    for (int32_t c = margin; c < core.ext_mb_cols - margin; ++c) {
      core.mb_mode = kModeIntra;
      if (core.is_inter) {
        if (!mv_decode_macroblock(core, r, c)) return r - margin;
      } else {
        for (BlockState& b : core.blocks) {
          b.mode = kModeIntra;
          b.mv = MotionVector{0, 0};
        }
      }
      if (core.huffman) {
        huffman_decode_mb(core);
        dc_predict_mb(core);
      } else {
        tokens_decode_mb_predict_dc(core);
      }
      // No transform clears the chroma coefficients of an alpha decoder; they are never shown.
      if constexpr (kBlocks == 4)
        for (int k = 4; k < 6; ++k) std::memset(core.blocks[k].coeffs, 0, 64 * sizeof(int16_t));
      plan_macroblock(core, plans);
      // Each block's transform right before its reconstruction, so that the test of its
      // residual and the choice of reconstruction are neighbours to the branch predictor.
#pragma GCC unroll 6
      for (int k = 0; k < kBlocks; ++k) {
        BlockState& b = core.blocks[k];
        // The transform itself answers when its residual came out all zeros.
        b.residual_zero =
            residual_zero(b.idct_class, b.coeffs) ||
            ops.transform.inverse_transform[b.idct_class](b.coeffs, b.dequant, b.residual) != 0;
        reconstruct_block(core, ops, plans, k);
      }
      next_column(core);
    }
    extend_mb_row(*core.current, r - margin, kBlocks == 4);
    const RowProgressHook& hook = row_progress_hook();
    if (hook.fn) hook.fn(hook.arg);
  }
  return core.ext_mb_rows - 2 * margin;
}

}  // namespace

int32_t frame_decode_body(Vp6Core& core) {
  const PixelOps& ops = pixel_ops();
  if (core.is_inter) {
    prob_read_mode_updates(core);
    prob_read_mv_updates(core);
    core.prev_mode = 0;
  } else {
    prob_load_key_defaults(core);
    std::memset(core.mode_map, kModeIntra, static_cast<size_t>(core.ext_mb_count));
  }
  prob_read_coeff_updates(core);
  prob_build_transform_scan(core);
  if (core.huffman)
    huffman_frame_setup(core);
  else
    tokens_load_band_table(core);
  tokens_reset_above(core);

  MacroblockPlans plans{};
  plans.settings = predict_settings_of(core);
  return core.is_alpha ? decode_macroblocks<4>(core, ops, plans)
                       : decode_macroblocks<6>(core, ops, plans);
}

int32_t frame_decode(Vp6Core& core, const uint8_t* data, uint32_t length) {
  const uint64_t t0 = postproc_clock_read();
  if (frame_header_parse(core, data, length) != 0) return -1;

  const int32_t extended = frame_decode_body(core);

  std::swap(core.current, core.previous);
  std::swap(core.current_base, core.previous_base);
  const bool luma_only = core.is_alpha != 0;
  extend_rest(*core.previous, extended, luma_only);
  if (!core.is_inter || core.golden_refresh)
    frame_copy_golden(*core.previous, *core.golden, luma_only);
  core.postproc_q = core.is_inter ? (core.quant->quantizer + 3 * core.postproc_q + 2) >> 2
                                  : core.quant->quantizer;
  const uint64_t t1 = postproc_clock_read();
  pixel_ops().end_simd();
  postproc_record_decode(core, t0, t1);
  core.last_output = core.previous;
  return 0;
}

bool frame_get(Vp6Core& core, uint32_t user, uint8_t* alpha, RowCallback callback,
               PlanarFrame& out) {
  frame_free_parked(core);
  const int32_t level = postproc_choose_level(core);
  const uint64_t t0 = postproc_clock_read();
  const PlanarFrame* f;
  if (level > 0) {
    postproc_run(&core, core.is_inter, level, core.postproc_q, user, alpha, callback);
    f = core.postproc_frames[0];
  } else {
    f = core.last_output;
    if (f && callback) {
      PlanePointers p{f->y, f->u, f->v, alpha};
      callback(user, 0, f->height, &p, f->y_stride, f->uv_stride);
    }
  }
  const uint64_t t1 = postproc_clock_read();
  core.handed_out = f;
  if (f) out = *f;
  pixel_ops().end_simd();
  postproc_record_handout(core, level, t0, t1);
  return f != nullptr;
}

}  // namespace qdx
