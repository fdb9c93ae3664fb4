// Video frame delivery of the importer.
#include "importer/importer_qdx.h"

namespace qdx {

int32_t ImporterQDX::get_frame(FrameRequestRecord* /*request*/) {
  return 5;  // frame delivery is not built yet: every request fails like a frame that failed
}

}  // namespace qdx
