// The per-decoder conversion record and the four YUV 4:2:0 to B, G, R, A converters.
#pragma once

#include <cstdint>

#include "output/surface.h"

namespace qdx {

// Built once per decoder by color_converter_create and only read afterwards.
struct ColorConverter {
  // Packed channel contributions: blue field bits 0-9, green 10-19, red 20-29, each channel
  // value times 4; the chroma tables carry offsets that packed_bias cancels.
  uint32_t y_table[256];
  uint32_t v_table[256];
  uint32_t u_table[256];
  // Each value four times: y_offset, y_scale / 2, v_to_r, u_to_b, v_to_g, u_to_g, chroma_offset.
  int16_t simd_constants[7][4];
  int32_t y_offset;       // 16
  int32_t y_scale;        // 149: luma gain x 128
  int32_t v_to_r;         // 102: gains x 64
  int32_t u_to_b;         // 129
  int32_t v_to_g;         // 52, subtracted
  int32_t u_to_g;         // 25, subtracted
  int32_t chroma_offset;  // 128
  int32_t matrix;
  uint8_t full_range;
};

// Added once per 2x2 block to u_table[U] + v_table[V]: cancels the tables' offsets modulo 2^32.
inline constexpr uint32_t packed_bias = 0x7fdff800u;
// Guard bits of the three fields; a sum with none of them set needs no saturation.
inline constexpr uint32_t overflow_mask = 0x40100400u;

// BT.601 studio-range tables whatever the arguments, which are stored as given. Null when
// memory is exhausted.
ColorConverter* color_converter_create(int32_t matrix, uint8_t full_range);
void color_converter_destroy(ColorConverter* cc);
// Fills a record the caller owns (a decoder makes it with its own allocator).
void color_converter_init(ColorConverter* cc, int32_t matrix, uint8_t full_range);

// Every converter writes width x height pixels at surface_row() positions (bottom_up honoured
// by all four) and reads only the samples those pixels use.

// Table converters: inputs limited to the studio range by the tables, saturation through the
// guard bits.
void yuv420_to_bgra(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                    int32_t uv_stride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                    const OutputSurface* surface);
void yuva420_to_bgra(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                     int32_t uv_stride, int32_t alpha_stride, const uint8_t* y, const uint8_t* u,
                     const uint8_t* v, const uint8_t* alpha, const OutputSurface* surface);

// 16-bit fixed-point converters (no limiting of the inputs); the last column of an odd width
// and the last row of an odd height round luma differently from the 2x2 blocks.
void yuv420_to_bgra_simd(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                         int32_t uv_stride, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         const OutputSurface* surface);
void yuva420_to_bgra_simd(const ColorConverter* cc, int32_t width, int32_t height, int32_t y_stride,
                          int32_t uv_stride, int32_t alpha_stride, const uint8_t* y,
                          const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                          const OutputSurface* surface);

}  // namespace qdx
