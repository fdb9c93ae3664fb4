// Small pictures and guarded surfaces for the picture-output tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "output/output.h"
#include "reference.h"

namespace qdx::test {

// Planes of exactly the bytes the picture covers (no slack after the last sample), so that a
// read past a plane trips the address sanitizer.
inline Planes random_planes(int w, int h, uint32_t seed, bool with_alpha) {
  std::mt19937 rng(seed);
  Planes p;
  p.width = w;
  p.height = h;
  p.y_stride = w + 3;
  p.uv_stride = (w + 1) / 2 + 5;
  p.alpha_stride = w + 11;  // differs from the luma stride on purpose
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  auto fill = [&](std::vector<uint8_t>& plane, int stride, int cols, int rows) {
    plane.assign(size_t(stride * (rows - 1) + cols), 0);
    for (auto& b : plane) b = static_cast<uint8_t>(rng());
  };
  fill(p.y, p.y_stride, w, h);
  fill(p.u, p.uv_stride, cw, ch);
  fill(p.v, p.uv_stride, cw, ch);
  if (with_alpha) {
    fill(p.alpha, p.alpha_stride, w, h);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        uint8_t& a = p.alpha[size_t(r * p.alpha_stride + x)];
        const auto pick = rng() % 10;
        if (x < w / 3 || pick < 3)
          a = 0;  // whole transparent blocks on the left
        else if (pick < 5)
          a = 255;
      }
  }
  return p;
}

inline OutputSource source_of(const Planes& p, const ColorConverter* cc) {
  return {cc,
          p.width,
          p.height,
          p.y.data(),
          p.u.data(),
          p.v.data(),
          p.alpha.empty() ? nullptr : p.alpha.data(),
          p.y_stride,
          p.uv_stride,
          p.alpha_stride};
}

// A buffer with guard rows above and below and padding after each row, all set to kCanary.
struct Canvas {
  static constexpr uint8_t kCanary = 0xCD;
  int w = 0, h = 0, row_bytes = 0;
  bool flipped = false;  // picture row r lives in memory row h - 1 - r
  std::vector<uint8_t> buf;
  OutputSurface surface{};

  Canvas(int width, int height, bool bottom_up, bool negative_stride)
      : w(width), h(height), row_bytes(4 * width + 12), flipped(bottom_up != negative_stride) {
    buf.assign(size_t(row_bytes * (h + 2)), kCanary);
    uint8_t* first = buf.data() + row_bytes;  // memory row 0
    surface = {kOutputFormatBgra32,
               w,
               h,
               bottom_up ? 1u : 0u,
               negative_stride ? -row_bytes : row_bytes,
               negative_stride ? first + ptrdiff_t{row_bytes} * (h - 1) : first};
  }

  size_t offset(int x, int r) const {
    const int mem_row = flipped ? h - 1 - r : r;
    return size_t(row_bytes * (mem_row + 1) + 4 * x);
  }

  uint32_t at(int x, int r) const {
    const uint8_t* q = buf.data() + offset(x, r);
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
  }

  std::vector<uint32_t> picture(int cols, int rows) const {
    std::vector<uint32_t> out;
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < cols; ++x) out.push_back(at(x, r));
    return out;
  }

  // True when nothing outside the cols x rows picture area was written.
  bool untouched_outside(int cols, int rows) const {
    std::vector<uint8_t> copy = buf;
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < cols; ++x) std::memset(copy.data() + offset(x, r), kCanary, 4);
    for (uint8_t b : copy)
      if (b != kCanary) return false;
    return true;
  }

  bool untouched() const { return untouched_outside(0, 0); }
};

// A picture of one colour; chroma planes of one sample per 2x2 block.
inline Planes uniform_planes(int w, int h, int y, int u, int v) {
  Planes p;
  p.width = w;
  p.height = h;
  p.y_stride = w;
  p.uv_stride = (w + 1) / 2;
  p.alpha_stride = w;
  p.y.assign(size_t(w * h), uint8_t(y));
  p.u.assign(size_t(p.uv_stride * ((h + 1) / 2)), uint8_t(u));
  p.v.assign(p.u.size(), uint8_t(v));
  return p;
}

}  // namespace qdx::test
