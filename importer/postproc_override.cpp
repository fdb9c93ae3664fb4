// QDX_POSTPROC: a fixed postprocessing level for the decoders, for launchers that want the same
// pictures on every run whatever the machine's load.
#include "importer/postproc_override.h"

#include <cstdlib>
#include <cstring>

#include "vp6/vp6.h"

namespace qdx {

std::optional<int32_t> parse_postproc_level(const char* text) {
  if (text == nullptr || std::strlen(text) != 1 || text[0] < '0' || text[0] > '4') {
    return std::nullopt;
  }
  return text[0] - '0';
}

void apply_postproc_override(Vp6Instance* colour, Vp6Instance* alpha) {
  // Read, never written, by the plug-in: a launcher sets it before loading the library.
  const std::optional<int32_t> level =
      parse_postproc_level(std::getenv(kPostprocVariable));  // NOLINT(concurrency-mt-unsafe)
  if (!level) return;
  // Types 1..5 are the fixed levels 0..4; setting the type already in force changes nothing.
  const int32_t type = *level + 1;
  vp6_set_postproc(colour, type, 0);
  vp6_set_postproc(alpha, type, 0);
}

}  // namespace qdx
