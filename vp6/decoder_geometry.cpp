// Geometry rebuild: layout numbers from the frame layout, work buffers, the five frames and
// the postprocessing state, with the replaced frames parked.
#include "vp6/decoder_geometry.h"

#include <initializer_list>

#include "vp6/dequant.h"
#include "vp6/frame_parking.h"
#include "vp6/memory.h"
#include "vp6/postproc_level.h"
#include "vp6/postproc_setup.h"
#include "vp6/records.h"

namespace qdx {
namespace {

// Bytes of one block's coefficients, residual, prediction and scratch area.
constexpr size_t kBlockArea = 640;

// Each pointer is nulled once freed, because geometry_build runs this before allocating and again
// through geometry_free when a later step fails; a stale pointer would then be freed twice.
void free_work_buffers(Vp6Core& core) {
  aligned_free32(core.coeff_area);
  core.coeff_area = nullptr;
  for (ContextEntry*& a : core.above_ctx) {
    aligned_free32(a);
    a = nullptr;
  }
  aligned_free32(core.mode_map);
  core.mode_map = nullptr;
  aligned_free32(core.vector_map);
  core.vector_map = nullptr;
}

// Needs ext_mb_count and block_cols already set for the new size. On a partial failure the arrays
// that did succeed stay in the core, and geometry_build releases them through geometry_free.
bool alloc_work_buffers(Vp6Core& core) {
  const auto n = static_cast<size_t>(core.ext_mb_count);
  core.coeff_area = alloc_array<uint8_t>(6 * kBlockArea);
  // Eight entries beyond the blocks across: a width of 80 gives 10 + 8 = 18 for luma and 5 + 8 =
  // 13 for each chroma plane.
  core.above_count[0] = core.block_cols + 8;
  core.above_count[1] = core.above_count[2] = core.block_cols / 2 + 8;
  for (int p = 0; p < 3; ++p)
    core.above_ctx[p] = alloc_array<ContextEntry>(static_cast<size_t>(core.above_count[p]));
  core.mode_map = alloc_array<uint8_t>(n);
  core.vector_map = alloc_array<MotionVector>(n);
  return core.coeff_area && core.above_ctx[0] && core.above_ctx[1] && core.above_ctx[2] &&
         core.mode_map && core.vector_map;
}

void point_blocks(Vp6Core& core) {
  for (int k = 0; k < 6; ++k) {
    BlockState& b = core.blocks[k];
    const bool luma = k < 4;
    const int plane = luma ? 0 : k - 3;
    uint8_t* area = core.coeff_area + kBlockArea * static_cast<size_t>(k);
    // The first 128 bytes hold 64 16-bit coefficients, the next 128 the residual, the next 128 the
    // prediction, and scratch takes the last 256 of the 640.
    b.coeffs = reinterpret_cast<int16_t*>(area);
    b.residual = reinterpret_cast<int16_t*>(area + 128);
    b.prediction = area + 256;
    b.scratch = area + 384;
    b.dequant = luma ? core.quant->y_factors : core.quant->uv_factors;
    // The mask covers the low mv_shift bits: 13 splits into 3 and remainder 1 for luma, 1 and
    // remainder 5 for chroma.
    b.mv_shift = luma ? 2 : 3;
    b.mv_mask = luma ? 3 : 7;
    b.ref_stride = b.stride = luma ? core.y_stride : core.uv_stride;
    // Luma blocks 0 and 1 share entry 0, blocks 2 and 3 share entry 1, so dc_predict_block leaves
    // the DC of the first block of a pair where the second looks for its left neighbour; chroma
    // blocks use entries 2 and 3.
    b.left = &core.left_ctx[luma ? k / 2 : k - 2];
    b.above = core.above_ctx[plane];
    b.last_dc = core.last_dc[plane];
  }
}

// Candidate positions of the vector search (row, column), in search order.
constexpr int8_t kNeighbours[12][2] = {{-1, 0},  {0, -1},  {-1, -1}, {-1, 1}, {-2, 0},  {0, -2},
                                       {-1, -2}, {-2, -1}, {-2, 1},  {-1, 2}, {-2, -2}, {-2, 2}};

// Parks the frames a caller may still hold and forgets every frame of the old geometry.
void park_frames(Vp6Core& core) {
  frame_park(core, 0, core.previous);
  frame_park(core, 1, core.current);
  frame_park(core, 2, core.golden);
  frame_park(core, 3, core.postproc_frames[0]);
  frame_park(core, 4, core.postproc_frames[1]);
  // Nulling the pointers keeps a following geometry_free from destroying a parked frame.
  core.previous = core.current = core.golden = nullptr;
  core.postproc_frames[0] = core.postproc_frames[1] = nullptr;
  core.last_output = nullptr;
  core.previous_base = core.current_base = core.golden_base = nullptr;
}

}  // namespace

// Destroys the frames outright, so a caller that must keep the old ones has to run park_frames
// first. After a build that stopped halfway, the frame pointers it had not reached are null here.
void geometry_free(Vp6Core& core) {
  free_work_buffers(core);
  for (PlanarFrame** f : {&core.previous, &core.current, &core.golden, &core.postproc_frames[0],
                          &core.postproc_frames[1]}) {
    frame_record_destroy(*f);
    *f = nullptr;
  }
  core.previous_base = core.current_base = core.golden_base = nullptr;
  core.last_output = nullptr;
  postproc_state_destroy(core.postproc);
  core.postproc = nullptr;
}

int32_t geometry_build(Vp6Core& core) {
  postproc_geometry_reset(core);

  Vp6FrameGeometry g{};
  const int32_t w = core.width, h = core.height;
  if (vp6_frame_geometry(w, h, &g) != kGeometryOk) {
    park_frames(core);
    geometry_free(core);
    return kGeometryBadSize;
  }
  core.geometry = g;
  core.block_cols = w / 8;
  core.block_rows = h / 8;
  core.y_stride = g.y_stride;
  core.uv_stride = g.uv_stride;
  core.y_plane_size = g.y_plane_size;
  core.yu_plane_size = g.y_plane_size + g.uv_plane_size;
  core.ext_mb_rows = g.ext_mb_rows;
  core.ext_mb_cols = g.ext_mb_cols;
  core.ext_mb_count = g.ext_mb_rows * g.ext_mb_cols;
  // The offsets depend on the row length, so they change with the width: with ext_mb_cols 10, (-2,
  // 1) becomes -19.
  for (int i = 0; i < 12; ++i)
    core.neighbour_offsets[i] = kNeighbours[i][0] * core.ext_mb_cols + kNeighbours[i][1];

  free_work_buffers(core);
  // A failure is held in `ok` rather than returned here: the old frames must be parked before
  // geometry_free runs, or it would destroy them.
  bool ok = alloc_work_buffers(core);

  // The old frames may still be in a caller's hands: park them.
  park_frames(core);
  postproc_state_destroy(core.postproc);
  core.postproc = nullptr;

  const bool alpha_only = core.is_alpha != 0;
  for (PlanarFrame** f : {&core.previous, &core.current, &core.golden, &core.postproc_frames[0],
                          &core.postproc_frames[1]}) {
    if (!ok) break;
    *f = frame_record_create();
    ok = *f && frame_create(*f, w, h, g.border, alpha_only) == kFrameOk;
  }
  if (ok) {
    core.postproc = postproc_state_create(w, h);
    ok = core.postproc != nullptr;
  }
  if (!ok) {
    geometry_free(core);
    return kGeometryNoMemory;
  }
  core.previous_base = core.previous->buffer;
  core.current_base = core.current->buffer;
  core.golden_base = core.golden->buffer;
  // Handed out by a get-frame before the next decode: zero samples, never stale memory.
  core.last_output = core.previous;
  point_blocks(core);
  return kGeometryBuilt;
}

}  // namespace qdx
