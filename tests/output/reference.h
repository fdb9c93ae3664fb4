// Test reference: each pixel computed on its own from the conversion formulas, no packed
// fields, no shared walk with the converters.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qdx::test {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The five levels of value k: luma and the four chroma contributions.
struct Levels {
  int l, rv, gv, gu, bu;
};

inline Levels levels_of(int k) {
  const double gy = 255.0 / 219.0, gc = 255.0 / 224.0;
  const double kr = 0.299, kb = 0.114, kg = 1.0 - kr - kb;
  const double cr_r = 2 * (1 - kr) * gc, cb_b = 2 * (1 - kb) * gc;
  const double cr_g = 2 * kr * (1 - kr) / kg * gc, cb_g = 2 * kb * (1 - kb) / kg * gc;
  const int yk = std::clamp(k, 16, 235);
  const int ck = std::clamp(k - 128, -112, 112);
  // Truncate toward zero, then divide by 256 rounding down.
  auto lv = [](double x) {
    return static_cast<int>(std::floor(std::trunc(x * 256.0 + 128.0) / 256.0));
  };
  return {lv((yk - 16) * gy), lv(ck * cr_r), lv(-ck * cr_g), lv(-ck * cb_g), lv(ck * cb_b)};
}

inline int clamp8(int v) { return std::clamp(v, 0, 255); }

inline Rgb table_rgb(int y, int u, int v) {
  const Levels ly = levels_of(y), lu = levels_of(u), lvv = levels_of(v);
  return {clamp8(ly.l + lvv.rv), clamp8(ly.l + lvv.gv + lu.gu), clamp8(ly.l + lu.bu)};
}

// Block pixels scale luma by 149/2 rounding down; edge pixels round toward zero and divide the
// sums by 64 toward zero.
inline Rgb simd_rgb(int y, int u, int v, bool edge) {
  const int d = y - 16, du = u - 128, dv = v - 128;
  const int yl = edge ? (149 * d) / 2 : static_cast<int>(std::floor(149.0 * d / 2.0));
  auto ch = [&](int sum) {
    return clamp8(edge ? sum / 64 : static_cast<int>(std::floor(sum / 64.0)));
  };
  return {ch(yl + 102 * dv), ch(yl - 25 * du - 52 * dv), ch(yl + 129 * du)};
}

inline uint32_t word(Rgb c, int a) {
  return uint32_t(a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

inline uint32_t merged(Rgb c, int a) {
  return word({std::min(c.r, a), std::min(c.g, a), std::min(c.b, a)}, a);
}

struct Planes {
  int width = 0, height = 0;
  int y_stride = 0, uv_stride = 0, alpha_stride = 0;
  std::vector<uint8_t> y, u, v, alpha;  // alpha empty: opaque picture
  int Y(int x, int r) const { return y[size_t(r * y_stride + x)]; }
  int U(int x, int r) const { return u[size_t((r / 2) * uv_stride + x / 2)]; }
  int V(int x, int r) const { return v[size_t((r / 2) * uv_stride + x / 2)]; }
  int A(int x, int r) const { return alpha.empty() ? 255 : alpha[size_t(r * alpha_stride + x)]; }
};

// The expected picture, top row first, width * height words.
inline std::vector<uint32_t> expected_picture(const Planes& p, bool simd) {
  std::vector<uint32_t> out;
  for (int r = 0; r < p.height; ++r)
    for (int x = 0; x < p.width; ++x) {
      const bool edge =
          ((p.width & 1) && x == p.width - 1) || ((p.height & 1) && r == p.height - 1);
      const Rgb c = simd ? simd_rgb(p.Y(x, r), p.U(x, r), p.V(x, r), edge)
                         : table_rgb(p.Y(x, r), p.U(x, r), p.V(x, r));
      out.push_back(merged(c, p.A(x, r)));
    }
  return out;
}

}  // namespace qdx::test
