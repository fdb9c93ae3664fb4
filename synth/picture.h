// Synthetic test sequences with real motion: moving shapes over gradients, a scrolling
// pattern, and a soft matte for the alpha plane.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

enum class SynthScene : uint8_t {
  kShapes,    // gradient background, a moving disc and a sliding bar, a scrolling band
  kScroll,    // a textured pattern panning diagonally at a sub-sample speed
  kGradient,  // smooth colour ramps that drift slowly
};

// One 4:2:0 picture; the planes are tightly packed (luma width, chroma width / 2).
struct SynthPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> y, u, v;
  std::vector<uint8_t> alpha;  // luma-sized matte
};

// Frame `index` of a scene at width x height (even sizes).
void synth_picture(SynthScene scene, int32_t width, int32_t height, int32_t index,
                   SynthPicture& out);

}  // namespace qdx
