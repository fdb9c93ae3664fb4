// Frame header writer: the plain leading bits and the fields coded in the first partition.
#include "vp6enc/syntax.h"

namespace qdx {

// Codes a WriteHeader in two parts: raw leading bits through a BitWriter, and the remaining fields
// through the BoolEncoder. enc_check_header has to accept the header first, because the other
// functions cast fields to fixed bit widths without testing them. Inter frames do not send version
// and profile, so the check reads them from the writer state and the other functions receive them
// as arguments. The size function needs no partition offset, and its conditions must stay in step
// with enc_header_plain.
int32_t enc_check_header(const Vp6Writer& w, const WriteHeader& h) {
  if (!h.key && !w.have_key) return kWriteNoKeyFrame;
  const int32_t version = h.key ? h.version : w.version;
  const int32_t profile = h.key ? h.profile : w.profile;
  const bool bad =
      h.quantizer < 0 || h.quantizer > 63 || version < 0 || version > 8 || profile < 0 ||
      profile > 3 ||
      (h.key && (h.mb_rows < 1 || h.mb_rows > 255 || h.mb_cols < 1 || h.mb_cols > 255 ||
                 h.ignored[2] > 3)) ||
      h.filter_mode < 0 || h.filter_mode > 2 || h.max_vector_code < 0 || h.max_vector_code > 7 ||
      h.filter_selection < 0 || h.filter_selection > 15 ||
      (h.filtered_reference != 0 && h.filtered_reference != 2 && h.filtered_reference != 3) ||
      (profile == 0 && !h.key && h.filtered_reference != 0);
  if (bad) return kWriteBadField;
  // The threshold is sent in 5 bits, scaled by 32 in key frames before version 8.
  const bool scaled = h.key && version <= 7;
  if (h.variance_threshold < 0 || h.variance_threshold > (scaled ? 31 << 5 : 31) ||
      (scaled && h.variance_threshold % 32 != 0))
    return kWriteBadField;
  // Without a coefficient partition the Huffman reader would start on the header bytes.
  if (h.huffman && !h.separated && profile != 0) return kWriteBadField;
  return kWriteOk;
}

// The flag, quantizer and separated bit fill one byte, and the key-frame version, profile and
// reserved bit fill a second. The offset adds two, so a separated key frame takes 4 bytes and an
// unseparated inter frame above profile 0 takes 1.
uint32_t enc_header_plain_size(const WriteHeader& h, int32_t profile) {
  const bool offset = h.separated || profile == 0;
  return (h.key ? 2u : 1u) + (offset ? 2u : 0u);
}

std::vector<uint8_t> enc_header_plain(const WriteHeader& h, int32_t version, int32_t profile,
                                      uint32_t partition_offset) {
  BitWriter w;
  bit_write(w, h.key ? 0 : 1, 1);
  bit_write(w, static_cast<uint32_t>(h.quantizer), 6);
  bit_write(w, h.separated ? 1 : 0, 1);
  if (h.key) {
    bit_write(w, static_cast<uint32_t>(version), 5);
    bit_write(w, static_cast<uint32_t>(profile), 2);
    bit_write(w, 0, 1);  // reserved
  }
  if (h.separated || profile == 0) bit_write(w, partition_offset, 16);
  return bit_writer_finish(w);
}

namespace {

// Steps 1 and 2 of the filter fields: mode 2 with its threshold and vector limit, else 0/1.
void filter_mode_fields(BoolEncoder& e, const WriteHeader& h, bool scale_threshold) {
  bool_encode(e, h.filter_mode == 2, 128);
  if (h.filter_mode == 2) {
    // The shift loses nothing because the check admits only multiples of 32 here: 96 is sent as 3.
    const int32_t t = scale_threshold ? h.variance_threshold >> 5 : h.variance_threshold;
    bool_encode_literal(e, static_cast<uint32_t>(t), 5);
    bool_encode_literal(e, static_cast<uint32_t>(h.max_vector_code), 3);
  } else {
    bool_encode(e, static_cast<uint32_t>(h.filter_mode), 128);
  }
}

}  // namespace

void enc_header_bool(BoolEncoder& e, const WriteHeader& h, int32_t version, int32_t profile) {
  // Key and inter frames carry different fields, and none has a marker, so the order and the
  // conditions alone tell the decoder what each bit means.
  if (h.key) {
    bool_encode_literal(e, static_cast<uint32_t>(h.mb_rows), 8);
    bool_encode_literal(e, static_cast<uint32_t>(h.mb_cols), 8);
    bool_encode_literal(e, h.ignored[0], 8);
    bool_encode_literal(e, h.ignored[1], 8);
    bool_encode_literal(e, h.ignored[2], 2);
    if (profile != 0) {
      filter_mode_fields(e, h, version <= 7);
      if (version > 7) bool_encode_literal(e, static_cast<uint32_t>(h.filter_selection), 4);
    }
  } else {
    bool_encode(e, h.golden_refresh ? 1 : 0, 128);
    if (profile != 0) {
      bool_encode(e, h.filtered_reference != 0, 128);
      // One bit is enough for the choice: reference 2 is sent as 0 and 3 as 1.
      if (h.filtered_reference != 0)
        bool_encode(e, static_cast<uint32_t>(h.filtered_reference - 2), 128);
      // Inter frames before version 8 go straight on to the Huffman flag.
      if (version >= 8) {
        bool_encode(e, h.send_filter ? 1 : 0, 128);
        if (h.send_filter) {
          filter_mode_fields(e, h, false);
          bool_encode_literal(e, static_cast<uint32_t>(h.filter_selection), 4);
        }
      }
    }
  }
  bool_encode(e, h.huffman ? 1 : 0, 128);
}

}  // namespace qdx
