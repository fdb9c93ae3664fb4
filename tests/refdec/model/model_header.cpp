// Frame header: the plain bits, the fields of the first partition, size adoption, partitions.
#include "tests/refdec/model/model.h"
#include "tests/refdec/model/model_tables.h"

namespace refdec {

namespace {

// Mode 2 brings its own threshold and vector limit. Otherwise a second bit chooses mode 0 or 1 and
// the old threshold and limit stay, unused until mode 2 returns.
void read_filter_steps_1_2(Model& m, BoolDec& d, bool shift_threshold) {
  if (bool_decode(d, 128)) {
    m.filter_mode = 2;
    m.variance_threshold = bool_literal(d, 5);
    // A coded 3 becomes a threshold of 96.
    if (shift_threshold) m.variance_threshold <<= 5;
    m.max_vector_code = bool_literal(d, 3);
  } else {
    m.filter_mode = bool_decode(d, 128);
  }
}

bool parse_key(Model& m, HeaderBits& h, const uint8_t* data, uint32_t length) {
  m.quantizer = static_cast<int32_t>(header_bits_read(h, 6));
  m.separated = static_cast<int32_t>(header_bits_read(h, 1));
  int32_t version = static_cast<int32_t>(header_bits_read(h, 5));
  m.version = version;
  if (version > 8) return false;
  m.profile = static_cast<int32_t>(header_bits_read(h, 2));
  if (header_bits_read(h, 1) == 1) return false;
  // The fixed key header takes 16 bits, so the boolean decoder starts at byte 2, or at byte 4 when
  // a 16-bit partition offset follows.
  uint32_t first = 2;
  if (m.separated == 1 || m.profile == 0) {
    m.partition_offset = header_bits_read(h, 16);
    first = 4;
  }
  BoolDec& d = m.bd1;
  bool_init(d, data, first, length);
  int32_t rows = bool_literal(d, 8);
  int32_t cols = bool_literal(d, 8);
  // These three values are read and dropped to keep the decoder in step with the fields after
  // them.
  bool_literal(d, 8);
  bool_literal(d, 8);
  bool_literal(d, 2);
  if (m.profile != 0) {
    read_filter_steps_1_2(m, d, m.version <= 7);
    m.filter_selection = m.version > 7 ? bool_literal(d, 4) : 16;
  }
  m.huffman = bool_decode(d, 128);
  if (rows == 0 || cols == 0) return false;
  // The block counts are in units of 8 samples, hence the doubling: 9 coded rows match 18 block
  // rows. A key frame of unchanged size keeps the existing buffers.
  if (!m.have_size || 2 * rows != m.block_rows || 2 * cols != m.block_cols) {
    m.width = 16 * cols;
    m.height = 16 * rows;
    if (!model_build_geometry(m)) return false;
  }
  m.have_size = true;
  return true;
}

// Version and profile are not coded here and carry over from the last key header, so a size must
// be known first. The fixed part is one byte, or three with the partition offset.
bool parse_inter(Model& m, HeaderBits& h, const uint8_t* data, uint32_t length) {
  if (!m.have_size) return false;
  m.quantizer = static_cast<int32_t>(header_bits_read(h, 6));
  m.separated = static_cast<int32_t>(header_bits_read(h, 1));
  uint32_t first = 1;
  if (m.separated == 1 || m.profile == 0) {
    m.partition_offset = header_bits_read(h, 16);
    first = 3;
  }
  BoolDec& d = m.bd1;
  bool_init(d, data, first, length);
  m.golden_refresh = bool_decode(d, 128);
  if (m.profile != 0) {
    m.filtered_reference = 0;
    // Gives 0, 2 or 3; model_predict_block tests only for nonzero.
    if (bool_decode(d, 128)) m.filtered_reference = 2 + bool_decode(d, 128);
    if (m.version <= 7) {
      // Up to version 7 the filter mode stays as the key frame set it. Later versions may replace
      // it here, and a zero bit keeps all the earlier filter settings.
      m.filter_selection = 16;
    } else if (bool_decode(d, 128)) {
      read_filter_steps_1_2(m, d, false);
      m.filter_selection = bool_literal(d, 4);
    }
  }
  m.huffman = bool_decode(d, 128);
  return true;
}

}  // namespace

bool model_parse_header(Model& m, const uint8_t* data, uint32_t length) {
  HeaderBits h;
  header_bits_init(h, data, length);
  m.is_inter = static_cast<int32_t>(header_bits_read(h, 1));
  bool ok = m.is_inter ? parse_inter(m, h, data, length) : parse_key(m, h, data, length);
  if (!ok) return false;
  model_update_quantizer(m);
  // Coefficient partition.
  if (m.separated == 1 || m.profile == 0) {
    if (m.huffman) {
      m.hb = HuffBits{data, m.partition_offset, length, 0, 0};
    } else {
      bool_init(m.bd2, data, m.partition_offset, length);
    }
    m.coeff_bd = &m.bd2;
  } else {
    if (m.huffman) m.hb = HuffBits{data, 0, length, 0, 0};
    // With a single partition the boolean-coded coefficients continue in the same decoder as the
    // modes.
    m.coeff_bd = &m.bd1;
  }
  return true;
}

void model_update_quantizer(Model& m) {
  // The value -1 in a new model matches no 6-bit quantizer, so the first header always fills the
  // tables.
  if (m.quantizer == m.applied_q) return;
  m.applied_q = m.quantizer;
  for (int32_t k = 0; k < 64; ++k) {
    int32_t f = (k == 0 ? kDcDequant[m.quantizer] : kAcDequant[m.quantizer]) * 4;
    m.y_factors[k] = f;
    m.uv_factors[k] = f;
  }
}

}  // namespace refdec
