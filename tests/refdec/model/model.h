// A plain second VP6 decoder (postprocessing level 0 only), written rule by rule for checking
// the production decoder; clarity first, speed not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace refdec {

// Most-significant-bit-first reader of the plain leading bits.
struct HeaderBits {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t window = 0;
  int32_t bits_left = 0;
  uint32_t next_offset = 0;
};
void header_bits_init(HeaderBits& h, const uint8_t* data, uint32_t length);
uint32_t header_bits_read(HeaderBits& h, int32_t n);

// Boolean decoder over data[start, length).
struct BoolDec {
  const uint8_t* data = nullptr;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t range = 0;
  uint32_t value = 0;
  int32_t bit_count = 0;
  uint32_t position = 0;
};
void bool_init(BoolDec& d, const uint8_t* data, uint32_t start, uint32_t length);
int32_t bool_decode(BoolDec& d, int32_t prob);
int32_t bool_decode_half(BoolDec& d);
int32_t bool_literal(BoolDec& d, int32_t n);
uint8_t bool_prob7(BoolDec& d);  // a 7-bit probability: 2v, or 1 for v = 0

// Plain bit reader of Huffman coefficient partitions.
struct HuffBits {
  const uint8_t* data = nullptr;
  uint32_t cur = 0;
  uint32_t length = 0;
  uint32_t window = 0;
  int32_t bits = 0;
};
int32_t huff_bit(HuffBits& r);
int32_t huff_value(HuffBits& r, int32_t n);

struct HuffTable {
  int32_t entry[24] = {};
};

// One frame buffer laid out exactly as the decoder's (border 48, chroma border 24).
struct Frame {
  std::vector<uint8_t> mem;
  int32_t width = 0, height = 0, y_stride = 0, uv_width = 0, uv_height = 0, uv_stride = 0;
  size_t y_off = 0, u_off = 0, v_off = 0, y_size = 0, c_size = 0;
  bool oob = false;  // a read or write outside the allocation was asked for
  uint8_t get(ptrdiff_t pos);
  void put(ptrdiff_t pos, uint8_t v);
};

struct Context {
  int32_t nonzero = 0;
  int32_t ref = 4;
  int32_t dc = 0;
};

struct Mv {
  int32_t x = 0, y = 0;  // always within signed 16 bits
};

struct Model {
  // Header fields.
  int32_t is_inter = 0, quantizer = 0, separated = 0, version = 0, profile = 0;
  uint32_t partition_offset = 0;
  int32_t filter_mode = 0, max_vector_code = 0, variance_threshold = 0, filter_selection = 0;
  int32_t golden_refresh = 0, filtered_reference = 0, huffman = 0;
  bool have_size = false;
  bool is_alpha = false;
  bool decoded_any = false;
  bool decode_failed = false;
  bool ended_early = false;  // the last frame body stopped at a failed bounds test
  // A transform met values beyond 16 bits, where the decoding rule leaves the result open;
  // from then on the pictures of two decoders may differ. Sticky.
  bool overflow = false;

  // Geometry.
  int32_t width = 0, height = 0, block_cols = 0, block_rows = 0;
  int32_t ext_rows = 0, ext_cols = 0, ystride = 0, cstride = 0;
  size_t luma_size = 0, chroma_size = 0;

  // Probabilities.
  uint8_t dc_probs[2][11] = {};
  uint8_t ac_probs[2][3][6][11] = {};
  uint8_t dc_context_probs[2][3][5] = {};
  uint8_t run_probs[2][14] = {};
  uint8_t scan_groups[64] = {};
  uint8_t scan_order[64] = {};
  uint8_t idct_class_table[64] = {};
  uint8_t mv_sign[2] = {}, mv_long[2] = {}, mv_short[2][7] = {}, mv_long_bits[2][8] = {};
  int32_t mode_stats[3][20] = {};  // B[t] at t, A[t] at 10 + t
  uint8_t same_mode_probs[3][10] = {};
  uint8_t mode_tree_probs[3][10][9] = {};

  // Dequantisation.
  int32_t applied_q = -1;
  int32_t y_factors[64] = {}, uv_factors[64] = {};

  // Readers.
  BoolDec bd1, bd2;
  BoolDec* coeff_bd = nullptr;
  HuffBits hb;
  HuffTable dc_huff[2], ac_huff[3][2][6], run_huff[2];
  int32_t dc_skip[2] = {}, ac_skip[2] = {};
  const uint8_t* band = nullptr;

  // Per-frame state.
  std::vector<uint8_t> mode_map;
  std::vector<Mv> vector_map;
  std::vector<Context> above_y, above_u, above_v;
  Context left[4];
  int32_t last_dc[3][3] = {};
  int32_t prev_mode = 0;

  // The six blocks of the current macroblock.
  int16_t coeffs[6][64] = {};
  int32_t idct_class[6] = {};
  int32_t block_mode[6] = {};
  Mv block_mv[6];
  int32_t mb_mode = 0;

  Frame previous, current, golden;
};

// Answers 0 when the frame is accepted, 7 when it is refused.
int32_t model_decode(Model& m, const uint8_t* data, uint32_t length);
void model_link_alpha(Model& m);
// The last decoded frame, or null when none can be handed out.
const Frame* model_output(const Model& m);

// Stages (one file each).
bool model_parse_header(Model& m, const uint8_t* data, uint32_t length);
bool model_build_geometry(Model& m);
void model_frame_create(const Model& m, Frame& f);
void model_extend_borders(const Model& m, Frame& f);
void model_golden_copy(Model& m);
void model_update_quantizer(Model& m);
void model_read_mode_stats(Model& m);
void model_derive_mode_probs(Model& m);
void model_read_mv_probs(Model& m);
void model_load_key_defaults(Model& m);
void model_read_coeff_probs(Model& m);
void model_rebuild_scan(Model& m);
void model_build_huffman(Model& m);
// Modes and vectors of the macroblock at extended (r, c); false when the bounds test fails.
bool model_read_modes(Model& m, int32_t r, int32_t c);
void model_read_tokens_bool(Model& m, int32_t c);
void model_read_tokens_huffman(Model& m);
void model_dc_prediction(Model& m, int32_t c);
void model_inverse_transform(int16_t* coeffs, const int32_t* dequant, int32_t cls,
                             int32_t* residual, bool* overflow);
void model_predict_block(Model& m, int32_t k, size_t offset, int32_t stride, uint8_t* pred);
void model_loop_filter(int32_t q, uint8_t* p, int32_t step_along, int32_t step_across);
// Samples a prediction reads: a frame buffer, or the 16-byte-stride filtered copy.
struct Source {
  Frame* frame = nullptr;
  const uint8_t* buf = nullptr;
  ptrdiff_t buf_len = 0;
  int32_t at(ptrdiff_t pos) const;
};
void model_subpel(const Source& s, ptrdiff_t a, ptrdiff_t b, int32_t stride, int32_t fx, int32_t fy,
                  bool bicubic, int32_t bank, uint8_t* out);

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int32_t wrap16(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v) & 0xFFFFu;
  return u >= 0x8000u ? static_cast<int32_t>(u) - 0x10000 : static_cast<int32_t>(u);
}
inline int32_t mode_ref(int32_t mode) {
  static const int32_t kRef[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
  return (mode >= 0 && mode < 10) ? kRef[mode] : 0;
}

}  // namespace refdec
