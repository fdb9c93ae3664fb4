// Plain-bit header reader and the key and inter frame headers with their refusals.
#include "vp6/frame_header.h"

#include "vp6/decoder_geometry.h"
#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"

namespace qdx {

namespace {

// The bounds test is made per byte, so a word may straddle the end: with length 5, offset 4 yields
// the fifth byte in the top 8 bits and zeros below.
uint32_t load_be32(const HeaderBitReader& hr, uint32_t offset) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t at = offset + i;
    v = (v << 8) | (at < hr.length ? hr.start[at] : 0u);
  }
  return v;
}

// Where a partition starting `offset` bytes into the frame begins; offsets past the end are
// clamped to the end so that the reader sees only zeros.
const uint8_t* partition_at(const uint8_t* data, uint32_t length, uint32_t offset) {
  return data + (offset < length ? offset : length);
}

// Filter fields shared by both kinds of header (steps 1 and 2).
void read_filter_mode(Vp6Core& core, BoolDecoder& bd, bool shift_threshold) {
  // A set first bit selects mode 2 and brings a threshold and a vector limit. Otherwise a second
  // bit picks mode 0 or 1, and both values keep what an earlier frame gave them.
  if (bool_decode(bd, 128)) {
    core.filter_mode = 2;
    const uint32_t t = bool_literal(bd, 5);
    // With the shift, a coded 3 becomes 96; without it, it stays 3.
    core.variance_threshold = static_cast<int32_t>(shift_threshold ? t << 5 : t);
    core.max_vector_code = static_cast<uint8_t>(bool_literal(bd, 3));
  } else {
    core.filter_mode = static_cast<uint8_t>(bool_decode(bd, 128));
  }
}

int32_t parse_key(Vp6Core& core, const uint8_t* data, uint32_t length) {
  HeaderBitReader& hr = core.header_reader;
  core.quant->quantizer = static_cast<int32_t>(header_bits_read(hr, 6));
  core.separated = static_cast<uint8_t>(header_bits_read(hr, 1));
  const uint32_t version = header_bits_read(hr, 5);
  core.version = static_cast<uint8_t>(version);
  if (version > 8) return -1;
  core.profile = static_cast<uint8_t>(header_bits_read(hr, 2));
  if (header_bits_read(hr, 1)) return -1;
  // The plain bits fill whole bytes: 1 + 6 + 1, then 5 + 2 + 1, make 2 bytes. The 16-bit partition
  // offset moves the first partition to byte 4.
  uint32_t first = 2;
  if (core.separated || core.profile == 0) {
    core.partition_offset = header_bits_read(hr, 16);
    first = 4;
  }
  BoolDecoder& bd = core.bool_dec[0];
  bool_init(bd, partition_at(data, length, first), data + length);
  const int32_t rows = static_cast<int32_t>(bool_literal(bd, 8));
  const int32_t cols = static_cast<int32_t>(bool_literal(bd, 8));
  // These 18 bits are dropped but must still be read, or the fields after them would be decoded
  // from the wrong position.
  bool_literal(bd, 8);
  bool_literal(bd, 8);
  bool_literal(bd, 2);
  if (rows == 0 || cols == 0) return -1;
  // The coded size counts macroblocks, while block_rows and block_cols count 8-sample blocks,
  // hence the factor 2. Rows 30 and cols 40 give 640 x 480. size_known is cleared before the
  // rebuild, so after a failure inter frames are refused until a key frame succeeds.
  if (!core.size_known || core.block_rows != 2 * rows || core.block_cols != 2 * cols) {
    core.width = 16 * cols;
    core.height = 16 * rows;
    core.size_known = 0;
    if (geometry_build(core) != 0) return -1;
  }
  core.size_known = 1;
  if (core.profile != 0) {
    read_filter_mode(core, bd, core.version <= 7);
    core.filter_selection = core.version > 7 ? static_cast<uint8_t>(bool_literal(bd, 4)) : 16;
  }
  core.huffman = static_cast<uint8_t>(bool_decode(bd, 128));
  return 0;
}

int32_t parse_inter(Vp6Core& core, const uint8_t* data, uint32_t length) {
  // An inter header carries no size, so it depends on an accepted key frame.
  if (!core.size_known) return -1;
  HeaderBitReader& hr = core.header_reader;
  core.quant->quantizer = static_cast<int32_t>(header_bits_read(hr, 6));
  core.separated = static_cast<uint8_t>(header_bits_read(hr, 1));
  // Here 1 + 6 + 1 bits make one byte, and the partition offset adds two.
  uint32_t first = 1;
  if (core.separated || core.profile == 0) {
    core.partition_offset = header_bits_read(hr, 16);
    first = 3;
  }
  BoolDecoder& bd = core.bool_dec[0];
  bool_init(bd, partition_at(data, length, first), data + length);
  core.golden_refresh = static_cast<uint8_t>(bool_decode(bd, 128));
  if (core.profile != 0) {
    // One bit gives 0; a set bit is followed by another that picks 2 or 3.
    core.filtered_reference =
        bool_decode(bd, 128) ? static_cast<uint8_t>(2 + bool_decode(bd, 128)) : 0;
    if (core.version <= 7) {
      // From version 8 on, a clear flag bit leaves the filter settings of earlier frames in force.
      core.filter_selection = 16;
    } else if (bool_decode(bd, 128)) {
      read_filter_mode(core, bd, false);
      core.filter_selection = static_cast<uint8_t>(bool_literal(bd, 4));
    }
  }
  core.huffman = static_cast<uint8_t>(bool_decode(bd, 128));
  return 0;
}

}  // namespace

void header_bits_init(HeaderBitReader& hr, const uint8_t* start, uint32_t length) {
  hr.start = start;
  hr.length = length;
  hr.window = load_be32(hr, 0);
  hr.bits_left = 32;
  hr.next_offset = 4;
}

// The window is kept left-aligned, with the next bit on top. With 4 bits left and n = 16, those 4
// bits move up by 12 and the fresh window supplies the low 12.
uint32_t header_bits_read(HeaderBitReader& hr, uint32_t n) {
  uint32_t high = 0;
  if (hr.bits_left < n) {
    const uint32_t rest = n - hr.bits_left;
    // The test for zero bits left avoids a shift by 32, which is undefined for a 32-bit value.
    high = hr.bits_left ? (hr.window >> (32 - hr.bits_left)) << rest : 0;
    hr.window = load_be32(hr, hr.next_offset);
    hr.next_offset += 4;
    hr.bits_left = 32;
    n = rest;
  }
  const uint32_t result = high | (hr.window >> (32 - n));
  hr.window = n < 32 ? hr.window << n : 0;
  hr.bits_left -= n;
  return result;
}

int32_t frame_header_parse(Vp6Core& core, const uint8_t* data, uint32_t length) {
  HeaderBitReader& hr = core.header_reader;
  header_bits_init(hr, data, length);
  core.is_inter = static_cast<uint8_t>(header_bits_read(hr, 1));
  const int32_t r = core.is_inter ? parse_inter(core, data, length) : parse_key(core, data, length);
  if (r != 0) return -1;

  quant_update(*core.quant, pixel_ops().transform.build_scan_map);
  // A block's top-left must stay 8 quarter samples inside the buffer on every side.
  core.mv_min_x = 8;
  // Vectors are bounded in quarter samples, 64 to a macroblock, over the grid with its margins: 46
  // columns give 64 * 46 - 8 = 2936.
  core.mv_max_x = 64 * core.ext_mb_cols - 8;
  core.mv_min_y = 8;
  core.mv_max_y = 64 * core.ext_mb_rows - 8;

  core.huff_reader.bits = 0;
  core.huff_reader.window = 0;
  core.huff_reader.cur = data;
  core.huff_reader.end = data + length;
  // This is the condition under which the header parsers read partition_offset, so an offset left
  // by an earlier frame is not used.
  if (core.separated || core.profile == 0) {
    const uint8_t* part = partition_at(data, length, core.partition_offset);
    if (core.huffman)
      core.huff_reader.cur = part;
    else
      bool_init(core.bool_dec[1], part, data + length);
  }
  return 0;
}

}  // namespace qdx
