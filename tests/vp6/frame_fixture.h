// Test frames laid out as the decoder lays them out (border 48), owned by a vector.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vp6/frame_buffer.h"

namespace qdx::test {

// Builds a PlanarFrame over one vector, so tests can get planes with a border without calling
// frame_create. The constructor works out strides and plane origins, and the helpers then address
// samples by plane number: 0 is luma, 1 is u and 2 is v. The fill helpers write visible samples
// only, so the border keeps the constructor's fill value.
struct TestFrame {
  PlanarFrame f{};
  std::vector<uint8_t> storage;

  TestFrame(int32_t width, int32_t height, bool alpha_only = false, uint8_t fill = 0) {
    const int32_t border = kFrameBorder;
    f.width = width;
    f.height = height;
    f.y_stride = (width + 2 * border + 15) & ~15;
    f.uv_width = width / 2;
    f.uv_height = height / 2;
    // Chroma has half the border on each side, so one whole border is added. A width of 48 gives
    // 24 + 48 = 72, rounded up to 80.
    f.uv_stride = (f.uv_width + border + 15) & ~15;
    f.border = border;
    const size_t ysize = static_cast<size_t>(f.y_stride) * static_cast<size_t>(height + 2 * border);
    const size_t csize =
        static_cast<size_t>(f.uv_stride) * static_cast<size_t>(f.uv_height + border);
    storage.assign(ysize + (alpha_only ? 0 : 2 * csize) + static_cast<size_t>(f.y_stride), fill);
    f.buffer = storage.data();
    f.y = f.buffer + border * (f.y_stride + 1);
    // Without chroma, u and v stay null, and fill_random relies on that to stop after luma.
    if (!alpha_only) {
      f.u = f.buffer + ysize + (border / 2) * (f.uv_stride + 1);
      f.v = f.u + csize;
    }
  }
  // The plane pointers point into this object's own vector, so a copy would still address the
  // original's samples.
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  uint8_t* plane(int p) { return p == 0 ? f.y : (p == 1 ? f.u : f.v); }
  int32_t stride(int p) const { return p == 0 ? f.y_stride : f.uv_stride; }
  int32_t pw(int p) const { return p == 0 ? f.width : f.uv_width; }
  int32_t ph(int p) const { return p == 0 ? f.height : f.uv_height; }
  uint8_t& at(int p, int32_t x, int32_t y) { return plane(p)[y * stride(p) + x]; }

  void fill_plane(int p, uint8_t v) {
    for (int32_t y = 0; y < ph(p); ++y) std::memset(plane(p) + y * stride(p), v, size_t(pw(p)));
  }
  void fill_random(uint32_t seed) {
    // Samples are drawn plane by plane and row by row, so a seed repeats the same picture only for
    // the same dimensions.
    std::mt19937 rng(seed);
    for (int p = 0; p < (f.u ? 3 : 1); ++p)
      for (int32_t y = 0; y < ph(p); ++y)
        for (int32_t x = 0; x < pw(p); ++x) at(p, x, y) = static_cast<uint8_t>(rng() & 255u);
  }
  // The visible samples of a plane, row after row.
  std::vector<uint8_t> visible(int p) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < ph(p); ++y)
      out.insert(out.end(), plane(p) + y * stride(p), plane(p) + y * stride(p) + pw(p));
    return out;
  }
};

}  // namespace qdx::test
