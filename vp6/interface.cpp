// Decoder instance interface: creation, destruction, decode, get-frame, probe, alpha link.
#include <new>

#include "output/color_converter.h"
#include "output/output.h"
#include "vp6/decoder_geometry.h"
#include "vp6/dequant.h"
#include "vp6/frame_driver.h"
#include "vp6/frame_header.h"
#include "vp6/frame_parking.h"
#include "vp6/memory.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/postproc_level.h"
#include "vp6/records.h"
#include "vp6/row_progress.h"
#include "vp6/vp6.h"

namespace qdx {

namespace {

// Leaves planes->alpha and alpha_stride alone, so a link made by vp6_link_alpha survives every
// later probe and get-frame call.
void clear_handout(Vp6Instance& inst) {
  inst.planes->y = inst.planes->u = inst.planes->v = nullptr;
  inst.width = inst.height = 0;
  inst.y_stride = inst.uv_stride = 0;
}

void core_destroy(Vp6Core* core) {
  if (!core) return;
  // The helpers read fields of the core, so its own block goes last. After a failed core_create
  // this also runs with a null quant and geometry that was never built.
  geometry_free(*core);
  frame_free_parked(*core);
  quant_tables_destroy(core->quant);
  aligned_free32(core);
}

Vp6Core* core_create() {
  void* mem = aligned_alloc32(sizeof(Vp6Core));
  if (!mem) return nullptr;
  Vp6Core* core = new (mem) Vp6Core{};
  core->postproc_budget = kPostprocBudgetDefault;
  core->quant = quant_tables_create();
  postproc_timing_init(*core);
  // The short circuit skips geometry_build when the quantiser tables are missing; core_destroy
  // then releases whatever part was built.
  if (!core->quant || geometry_build(*core) != 0) {
    core_destroy(core);
    return nullptr;
  }
  core->quant->applied = -1;
  return core;
}

}  // namespace

Vp6Instance* vp6_create() {
  pixel_ops_init();
  auto* inst = alloc_record<Vp6Instance>();
  if (!inst) return nullptr;
  inst->planes = alloc_record<PlanePointers>();
  inst->output = alloc_record<ColorConverter>();
  if (inst->output) color_converter_init(inst->output, 0, 0);
  // The core is only tried once both records exist, so the single null test below covers all three
  // allocations. Zero-filled records leave the missing members null for vp6_destroy.
  inst->core = inst->planes && inst->output ? core_create() : nullptr;
  if (!inst->core) {
    vp6_destroy(inst);
    return nullptr;
  }
  return inst;
}

int32_t vp6_destroy(Vp6Instance* inst) {
  if (!inst) return 0;
  aligned_free32(inst->output);
  core_destroy(inst->core);
  aligned_free32(inst->planes);
  aligned_free32(inst);
  return 0;
}

int32_t vp6_decode(Vp6Instance* inst, const uint8_t* data, uint32_t length) {
  // Null data is accepted only with length 0; kEmpty then gives frame_decode a non-null pointer,
  // and frame_decode decides what an empty packet means.
  if (!inst || (!data && length)) return kVp6Refused;
  Vp6Core& core = *inst->core;
  static const uint8_t kEmpty[1] = {0};
  if (frame_decode(core, data ? data : kEmpty, length) != 0) {
    // Blocks vp6_get_frame until a later decode succeeds. frame_decoded keeps its value, so
    // vp6_reference_frame still answers after a failure.
    core.decode_failed = 1;
    return kVp6Refused;
  }
  core.decode_failed = 0;
  core.frame_decoded = 1;
  return kVp6Ok;
}

int32_t vp6_get_frame(Vp6Instance* inst, OutputSurface* target, int32_t width, int32_t height,
                      uint32_t user, RowCallback callback) {
  if (!inst) return kVp6Refused;
  // Cleared before any check, so a refused call leaves null planes and zero sizes instead of the
  // previous picture.
  clear_handout(*inst);
  Vp6Core& core = *inst->core;
  if (core.decode_failed || !core.frame_decoded) return kVp6Refused;
  PlanarFrame f{};
  if (!frame_get(core, user, inst->planes->alpha, callback, f)) return kVp6Refused;
  // The request may be smaller than the decoded frame but not larger in either dimension; the
  // requested size, not the frame's, is what the instance records.
  if (width > f.width || height > f.height) return kVp6Refused;
  inst->planes->y = f.y;
  inst->planes->u = f.u;
  inst->planes->v = f.v;
  inst->width = width;
  inst->height = height;
  inst->y_stride = f.y_stride;
  inst->uv_stride = f.uv_stride;
  // A null target skips conversion and still succeeds, with the planes ready for vp6_query.
  // Keeping the result in a variable lets end_simd run after an output failure too.
  const int32_t result = target && output_picture(inst, target) != 0 ? kVp6OutputFailed : kVp6Ok;
  pixel_ops().end_simd();
  return result;
}

int32_t vp6_probe_size(Vp6Instance* inst, const uint8_t* data, uint32_t length, uint32_t,
                       int32_t* out_width, int32_t* out_height) {
  if (!inst || (!data && length)) return kVp6HeaderRefused;
  clear_handout(*inst);
  Vp6Core& core = *inst->core;
  static const uint8_t kEmpty[1] = {0};
  // Parses into the instance's own core, whose block counts then give the size in steps of 8: 40
  // block columns answer 320.
  if (frame_header_parse(core, data ? data : kEmpty, length) != 0) return kVp6HeaderRefused;
  if (out_width) *out_width = 8 * core.block_cols;
  if (out_height) *out_height = 8 * core.block_rows;
  return kVp6Ok;
}

int32_t vp6_link_alpha(Vp6Instance* colour, Vp6Instance* alpha) {
  if (!colour || !alpha) return 0;
  alpha->core->is_alpha = 1;
  // Copies the pointer and stride as they are now. Fetch the alpha picture first, link, then fetch
  // the colour picture, and link again for each new alpha picture.
  colour->planes->alpha = alpha->planes->y;
  colour->alpha_stride = alpha->y_stride;
  return 0;
}

int32_t vp6_set_postproc(Vp6Instance* inst, int32_t type, uint8_t flag) {
  if (!inst || type == inst->postproc_type) return 0;
  inst->postproc_type = type == -1 ? 0 : type;
  // Types 1 to 5 become mode 0 with values 0 to 4, so type 3 passes 2. Other types select mode 1,
  // where flag picks the value.
  if (type >= 1 && type <= 5)
    postproc_set_mode(*inst->core, 0, static_cast<uint32_t>(type - 1));
  else
    postproc_set_mode(*inst->core, 1, flag ? 140u : 70u);
  return 0;
}

int32_t vp6_set_row_callback(RowProgressFn fn, uint32_t arg) {
  row_progress_hook() = {fn, arg};
  return 0;
}

int32_t vp6_query(const Vp6Instance* inst, PlanePointers* planes, int32_t* y_stride,
                  int32_t* uv_stride, int32_t* alpha_stride) {
  if (!inst) return 0;
  if (planes) *planes = *inst->planes;
  if (y_stride) *y_stride = inst->y_stride;
  if (uv_stride) *uv_stride = inst->uv_stride;
  if (alpha_stride) *alpha_stride = inst->alpha_stride;
  return 0;
}

int32_t vp6_frame_size(const Vp6Instance* inst, int32_t* width, int32_t* height) {
  // An unknown size is reported as 0 x 0 with kVp6Ok; only a null instance is refused, and its
  // outputs are zeroed as well.
  const bool known = inst != nullptr && inst->core->size_known != 0;
  if (width) *width = known ? inst->core->width : 0;
  if (height) *height = known ? inst->core->height : 0;
  return inst != nullptr ? kVp6Ok : kVp6Refused;
}

const PlanarFrame* vp6_reference_frame(const Vp6Instance* inst, int32_t ref) {
  // The frame stays owned by the core, and ref uses the same numbers as mv_find_candidates.
  if (inst == nullptr || inst->core->frame_decoded == 0) return nullptr;
  if (ref == 1) return inst->core->previous;
  if (ref == 2) return inst->core->golden;
  return nullptr;
}

int32_t vp6_core_get_param(const Vp6Core* core, int32_t param, int32_t* out) {
  if (core && out && param == 0) *out = core->postproc_level;
  return 0;
}

}  // namespace qdx
