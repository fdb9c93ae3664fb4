// Frame buffers, geometry, border extension, golden copy and the frame driver.
#include <cstring>

#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"

namespace refdec {

// A read outside the allocation gives 0 and sets oob, which stays set until model_frame_create
// clears it. The flag belongs to the buffer, so it moves with it when current and previous are
// swapped.
uint8_t Frame::get(ptrdiff_t pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= mem.size()) {
    oob = true;
    return 0;
  }
  return mem[static_cast<size_t>(pos)];
}

void Frame::put(ptrdiff_t pos, uint8_t v) {
  if (pos < 0 || static_cast<size_t>(pos) >= mem.size()) {
    oob = true;
    return;
  }
  mem[static_cast<size_t>(pos)] = v;
}

void model_frame_create(const Model& m, Frame& f) {
  const int32_t border = 48;
  f.width = m.width;
  f.height = m.height;
  // These strides must equal ystride and cstride of the model, because decode_body computes its
  // offsets from the model's values. They agree because parse_key makes the width a multiple of
  // 16: width 176 gives 272 for luma, and 88 + 48 = 136 rounded up to 144 for chroma.
  f.y_stride = (f.width + 2 * border + 15) & ~15;
  f.uv_width = f.width / 2;
  f.uv_height = f.height / 2;
  f.uv_stride = (f.uv_width + border + 15) & ~15;
  f.y_size = size_t(f.y_stride) * size_t(f.height + 2 * border);
  f.c_size = m.is_alpha ? 0 : size_t(f.uv_stride) * size_t(f.uv_height + border);
  // Skips 48 whole rows and then 48 columns, so y_off names the first visible luma sample.
  f.y_off = size_t(border) * size_t(f.y_stride + 1);
  f.u_off = m.is_alpha ? 0 : f.y_size + size_t(border / 2) * size_t(f.uv_stride + 1);
  f.v_off = m.is_alpha ? 0 : f.u_off + f.c_size;
  // New frames start zero-filled so that a body that ends early hands out defined samples.
  f.mem.assign(f.y_size + 2 * f.c_size + size_t(f.y_stride), 0);
  f.oob = false;
}

// Runs when a key frame brings a new size. All three frames are recreated zero-filled and the mode
// and vector maps are cleared, so no earlier picture survives the call.
bool model_build_geometry(Model& m) {
  m.block_cols = m.width / 8;
  m.block_rows = m.height / 8;
  m.ystride = m.width + 96;
  m.cstride = ((m.width + 96) / 2 + 15) & ~15;
  m.luma_size = size_t(m.ystride) * size_t(m.height + 96);
  m.chroma_size = size_t((m.height + 96) / 2) * size_t(m.cstride);
  // Three extra macroblocks on each side match the 48-sample border. Width 176 gives 11 + 6 = 17
  // columns, of which 3 to 13 hold picture.
  m.ext_rows = (m.height + 15) / 16 + 6;
  m.ext_cols = (m.width + 15) / 16 + 6;
  const size_t n = size_t(m.ext_rows) * size_t(m.ext_cols);
  m.mode_map.assign(n, 0);
  // Vectors outside the picture stay zero, and the candidate search skips zero vectors, so border
  // cells never supply a candidate.
  m.vector_map.assign(n, Mv{});
  m.above_y.assign(size_t(m.block_cols + 8), Context{});
  m.above_u.assign(size_t(m.block_cols / 2 + 8), Context{});
  m.above_v.assign(size_t(m.block_cols / 2 + 8), Context{});
  std::memset(m.coeffs, 0, sizeof m.coeffs);
  model_frame_create(m, m.previous);
  model_frame_create(m, m.current);
  model_frame_create(m, m.golden);
  return true;
}

namespace {

// The origin is the first visible sample of the plane. The sides are filled first, and the rows
// above and below are then copied at full stride, which fills the corners from the finished sides.
void extend_plane(Frame& f, size_t origin, int32_t w, int32_t h, int32_t stride, int32_t border) {
  for (int32_t r = 0; r < h; ++r) {
    ptrdiff_t row = ptrdiff_t(origin) + ptrdiff_t(r) * stride;
    uint8_t first = f.get(row), last = f.get(row + w - 1);
    for (int32_t k = 1; k <= border; ++k) {
      f.put(row - k, first);
      f.put(row + w - 1 + k, last);
    }
  }
  // Steps back over the left border to the start of the first visible row, so that each copied row
  // includes both side borders.
  ptrdiff_t top = ptrdiff_t(origin) - border;
  ptrdiff_t bottom = top + ptrdiff_t(h - 1) * stride;
  for (int32_t k = 1; k <= border; ++k)
    for (int32_t c = 0; c < stride; ++c) {
      f.put(top - ptrdiff_t(k) * stride + c, f.get(top + c));
      f.put(bottom + ptrdiff_t(k) * stride + c, f.get(bottom + c));
    }
}

}  // namespace

void model_extend_borders(const Model& m, Frame& f) {
  extend_plane(f, f.y_off, f.width, f.height, f.y_stride, 48);
  if (!m.is_alpha && f.c_size != 0) {
    extend_plane(f, f.u_off, f.uv_width, f.uv_height, f.uv_stride, 24);
    extend_plane(f, f.v_off, f.uv_width, f.uv_height, f.uv_stride, 24);
  }
}

// Expects the new picture to be in previous already, so it must follow the swap in model_decode.
// Only visible samples are copied; the border is rebuilt from them.
void model_golden_copy(Model& m) {
  Frame& src = m.previous;
  Frame& dst = m.golden;
  for (int32_t r = 0; r < src.height; ++r)
    for (int32_t c = 0; c < src.width; ++c)
      dst.put(ptrdiff_t(dst.y_off) + ptrdiff_t(r) * dst.y_stride + c,
              src.get(ptrdiff_t(src.y_off) + ptrdiff_t(r) * src.y_stride + c));
  if (!m.is_alpha && src.c_size != 0 && dst.c_size != 0) {
    for (int32_t r = 0; r < src.uv_height; ++r)
      for (int32_t c = 0; c < src.uv_width; ++c) {
        dst.put(ptrdiff_t(dst.u_off) + ptrdiff_t(r) * dst.uv_stride + c,
                src.get(ptrdiff_t(src.u_off) + ptrdiff_t(r) * src.uv_stride + c));
        dst.put(ptrdiff_t(dst.v_off) + ptrdiff_t(r) * dst.uv_stride + c,
                src.get(ptrdiff_t(src.v_off) + ptrdiff_t(r) * src.uv_stride + c));
      }
  }
  model_extend_borders(m, dst);
}

namespace {

// The prediction follows the macroblock mode: flat 128 for mode 1, the same position in previous
// or golden for modes 0 and 5, and model_predict_block for the others. One offset serves every
// frame because all share the same layout.
void reconstruct_block(Model& m, int32_t k, size_t offset, int32_t stride,
                       const int32_t* residual) {
  Frame& cur = m.current;
  const int32_t mode = m.mb_mode;
  uint8_t pred[64];
  if (mode == 1) {
    for (int32_t i = 0; i < 64; ++i) pred[i] = 128;
  } else if (mode == 0 || mode == 5) {
    Frame& ref = mode == 5 ? m.golden : m.previous;
    for (int32_t r = 0; r < 8; ++r)
      for (int32_t c = 0; c < 8; ++c)
        pred[8 * r + c] = ref.get(ptrdiff_t(offset) + ptrdiff_t(r) * stride + c);
  } else {
    model_predict_block(m, k, offset, stride, pred);
  }
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c)
      cur.put(ptrdiff_t(offset) + ptrdiff_t(r) * stride + c,
              static_cast<uint8_t>(clamp255(pred[8 * r + c] + residual[8 * r + c])));
}

// The probability updates and the modes come from one boolean decoder, so the order of these calls
// is the order of the stream. After a failed bounds test the remaining macroblocks keep what the
// buffer held before.
void decode_body(Model& m) {
  m.ended_early = false;
  if (m.is_inter) {
    model_read_mode_stats(m);
    model_derive_mode_probs(m);
    model_read_mv_probs(m);
    m.prev_mode = 0;
  } else {
    model_load_key_defaults(m);
    // Mode 1 maps to reference 0, which no search asks for, so vectors left over in vector_map
    // cannot match.
    for (auto& e : m.mode_map) e = 1;
  }
  model_read_coeff_probs(m);
  if (m.huffman) {
    model_build_huffman(m);
    m.band = kHuffmanBand;
  } else {
    m.band = kBoolBand;
  }
  for (auto* arr : {&m.above_y, &m.above_u, &m.above_v})
    for (auto& e : *arr) e = Context{};
  m.last_dc[0][0] = m.last_dc[0][1] = m.last_dc[0][2] = 0;
  for (int32_t p = 1; p < 3; ++p) {
    m.last_dc[p][0] = 128;
    m.last_dc[p][1] = m.last_dc[p][2] = 0;
  }
  for (int32_t r = 3; r <= m.ext_rows - 4; ++r) {
    // The left contexts restart on every row, while the above contexts are reset once per frame
    // and carry from row to row.
    for (auto& e : m.left) e = Context{};
    for (int32_t c = 3; c <= m.ext_cols - 4; ++c) {
      // Key frames skip model_read_modes, so these defaults make each of their macroblocks mode 1
      // with zero vectors.
      m.mb_mode = 1;
      for (int32_t b = 0; b < 6; ++b) {
        m.block_mode[b] = 1;
        m.block_mv[b] = Mv{};
      }
      if (m.is_inter && !model_read_modes(m, r, c)) {
        m.ended_early = true;
        return;
      }
      if (m.huffman)
        model_read_tokens_huffman(m);
      else
        model_read_tokens_bool(m, c);
      model_dc_prediction(m, c);
      // Alpha frames have no chroma planes, so only the four luma blocks are rebuilt.
      const int32_t blocks = m.is_alpha ? 4 : 6;
      for (int32_t b = 0; b < blocks; ++b) {
        int32_t residual[64];
        model_inverse_transform(m.coeffs[b], b < 4 ? m.y_factors : m.uv_factors, m.idct_class[b],
                                residual, &m.overflow);
        size_t offset;
        int32_t stride;
        if (b < 4) {
          // At r = c = 3 with ystride 272 this is 16 * 272 * 3 + 48 = 13104, the same as y_off.
          // Block 3 adds 8 * 272 + 8 = 2184.
          offset = size_t(16 * m.ystride) * size_t(r) + size_t(16 * c) +
                   ((b & 2) ? size_t(8 * m.ystride) : 0) + ((b & 1) ? 8 : 0);
          stride = m.ystride;
        } else {
          offset = m.luma_size + size_t(8 * m.cstride) * size_t(r) + size_t(8 * c) +
                   (b == 5 ? m.chroma_size : 0);
          stride = m.cstride;
        }
        reconstruct_block(m, b, offset, stride, residual);
      }
    }
  }
}

}  // namespace

// A refused frame leaves the picture buffers alone, but header fields read before the refusal stay
// changed, and model_output gives null until a later frame is accepted.
int32_t model_decode(Model& m, const uint8_t* data, uint32_t length) {
  if (!model_parse_header(m, data, length)) {
    m.decode_failed = true;
    return 7;
  }
  decode_body(m);
  // The new picture becomes the reference for the next frame, and its borders must be extended
  // before vectors can point outside the visible area.
  std::swap(m.current, m.previous);
  model_extend_borders(m, m.previous);
  if (!m.is_inter || m.golden_refresh) model_golden_copy(m);
  m.decoded_any = true;
  m.decode_failed = false;
  return 0;
}

// Chroma sizes are fixed when frames are created, so frames built before this call keep their
// chroma planes.
void model_link_alpha(Model& m) { m.is_alpha = true; }

// The pointer refers to a frame inside the model, whose contents change with the next decode.
const Frame* model_output(const Model& m) {
  if (m.decode_failed || !m.decoded_any) return nullptr;
  return &m.previous;
}

}  // namespace refdec
