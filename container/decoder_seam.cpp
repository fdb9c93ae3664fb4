// The VP6 decoder behind the scanner's decoder operations.
#include "container/decoder_seam.h"

#include "vp6/vp6.h"

namespace qdx {
namespace {

Vp6Instance* seam_create() { return vp6_create(); }

int32_t seam_probe(Vp6Instance* inst, const uint8_t* data, uint32_t length, int32_t* width,
                   int32_t* height) {
  return vp6_probe_size(inst, data, length, 0, width, height);
}

void seam_destroy(Vp6Instance* inst) { vp6_destroy(inst); }

constexpr DecoderOps kVp6Ops{seam_create, seam_probe, seam_destroy};

}  // namespace

const DecoderOps& vp6_decoder_ops() { return kVp6Ops; }

}  // namespace qdx
