// The VP6 decoder behind the importer's decoder operations, and the making and destroying of a
// clip's decoders.
#include "importer/decoder_seam.h"

#include "container/scan_state.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// Fits the VP6 decoder's functions to the importer's operation table and manages a clip's colour
// and alpha decoders through such a table. The small wrappers supply fixed values for arguments
// the table does not carry.
int32_t seam_probe(Vp6Instance* inst, const uint8_t* data, uint32_t length, int32_t* width,
                   int32_t* height) {
  return vp6_probe_size(inst, data, length, 0, width, height);
}

int32_t seam_get_frame(Vp6Instance* inst, OutputSurface* target, int32_t width, int32_t height) {
  return vp6_get_frame(inst, target, width, height, 0, nullptr);
}

void seam_destroy(Vp6Instance* inst) { vp6_destroy(inst); }

// The initialisers are positional and must follow the member order of DecoderOps.
constexpr DecoderOps kVp6Ops{vp6_create,     seam_probe,     vp6_decode,
                             seam_get_frame, vp6_link_alpha, seam_destroy};

}  // namespace

const DecoderOps& vp6_decoder_ops() { return kVp6Ops; }

bool make_decoders(const DecoderOps& ops, uint8_t codec, Vp6Instance** colour,
                   Vp6Instance** alpha) {
  // A failed alpha decoder alone is tolerated: *alpha stays null and the answer is still true.
  if (codec == kCodecVp6Alpha) {
    *alpha = ops.create();
    *colour = ops.create();
    if (*colour == nullptr && *alpha != nullptr) {
      ops.destroy(*alpha);
      *alpha = nullptr;
    }
  } else if (codec == kCodecVp6) {
    *colour = ops.create();
  }
  // Other codecs write neither pointer, so the caller must pass *colour as null for this to answer
  // false.
  return *colour != nullptr;
}

void destroy_decoders(const DecoderOps& ops, Vp6Instance** colour, Vp6Instance** alpha) {
  if (*alpha != nullptr) ops.destroy(*alpha);
  if (*colour != nullptr) ops.destroy(*colour);
  *alpha = nullptr;
  *colour = nullptr;
}

}  // namespace qdx
