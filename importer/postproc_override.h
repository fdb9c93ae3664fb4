// A postprocessing level fixed from outside the host interface: QDX_POSTPROC in the environment.
#pragma once

#include <cstdint>
#include <optional>

namespace qdx {

struct Vp6Instance;

// The name of the environment variable a launcher sets before it loads the plug-in.
inline constexpr const char kPostprocVariable[] = "QDX_POSTPROC";

// The level 0..4 that `text` fixes; none for null, empty, "auto" or anything else (the
// decoders then keep their adaptive choice).
std::optional<int32_t> parse_postproc_level(const char* text);

// Fixes both decoders (the alpha one may be null) at the level QDX_POSTPROC names, read at
// every call; without one they are left as they are. Called before each frame delivery.
void apply_postproc_override(Vp6Instance* colour, Vp6Instance* alpha);

}  // namespace qdx
