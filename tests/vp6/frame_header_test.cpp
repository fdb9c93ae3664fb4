// Key and inter frame headers: refusals, optional fields, filter fields, size probe.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/frame_header.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

using Inst = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;
// The tests write key and inter frame headers field by field, feed them to frame_header_parse and
// compare the fields left in the decoder core. A header is a run of raw bits followed by a
// bool-coded part, and which fields appear depends on the profile, the version and earlier flag
// bits. Inter headers rely on a key frame parsed before them by the same instance. The size probe
// is checked alongside, for refused headers and for inter frames.
Inst make() { return Inst(vp6_create(), &vp6_destroy); }

// The defaults form a header that parses, for a 48x32 picture, so a test changes only the fields
// it is about.
struct KeyHeader {
  uint32_t quant = 10, separated = 0, version = 8, profile = 1, reserved = 0;
  uint32_t offset = 0x1234;
  uint32_t rows = 2, cols = 3;
  int filter_bit = 0;  // 1: filter_mode 2 with threshold and vector code
  uint32_t threshold = 0, vector_code = 0, mode_bit = 0, selection = 0;
};

// The raw part is 1 + 6 + 1 + 5 + 2 + 1 = 16 bits, so the bool-coded part starts at byte 2, or at
// byte 4 when the offset is present.
std::vector<uint8_t> key_header(const KeyHeader& k) {
  test::BitWriter h;
  h.put(0, 1);
  h.put(k.quant, 6);
  h.put(k.separated, 1);
  h.put(k.version, 5);
  h.put(k.profile, 2);
  h.put(k.reserved, 1);
  if (k.separated || k.profile == 0) h.put(k.offset, 16);
  test::BoolWriter b;
  // The picture size comes from the first pair: the second is written as zero here, and the tests
  // still expect 48x32.
  b.literal(k.rows, 8);
  b.literal(k.cols, 8);
  b.literal(0, 8);
  b.literal(0, 8);
  b.literal(0, 2);
  if (k.profile != 0) {
    // The set bit is followed by a threshold and a vector code, the clear bit by a single mode
    // bit. Writing the wrong set would shift every later field.
    b.put(static_cast<uint32_t>(k.filter_bit), 128);
    if (k.filter_bit) {
      b.literal(k.threshold, 5);
      b.literal(k.vector_code, 3);
    } else {
      b.put(k.mode_bit, 128);
    }
    if (k.version > 7) b.literal(k.selection, 4);
  }
  b.put(1, 128);  // huffman
  std::vector<uint8_t> f = h.out;
  const std::vector<uint8_t> p = b.finish();
  f.insert(f.end(), p.begin(), p.end());
  return f;
}

int32_t parse(Vp6Instance* inst, const std::vector<uint8_t>& f) {
  return frame_header_parse(*inst->core, f.data(), static_cast<uint32_t>(f.size()));
}

TEST(FrameHeader, KeyFrameRefusals) {
  struct Case {
    const char* what;
    KeyHeader h;
  };
  // Each header differs from the defaults in one field, so a refusal can only come from that
  // field.
  KeyHeader v9, reserved, no_rows, no_cols;
  v9.version = 9;
  reserved.reserved = 1;
  no_rows.rows = 0;
  no_cols.cols = 0;
  for (const Case& c : {Case{"version 9", v9}, Case{"reserved bit", reserved},
                        Case{"no rows", no_rows}, Case{"no columns", no_cols}}) {
    Inst d = make();
    EXPECT_EQ(parse(d.get(), key_header(c.h)), -1) << c.what;
    int32_t w = -1, h = -1;
    const std::vector<uint8_t> f = key_header(c.h);
    EXPECT_EQ(vp6_probe_size(d.get(), f.data(), static_cast<uint32_t>(f.size()), 0, &w, &h),
              kVp6HeaderRefused)
        << c.what;
  }
}

TEST(FrameHeader, KeyFrameFieldsByVersionAndProfile) {
  struct Case {
    KeyHeader h;
    uint8_t filter_mode, vector_code, selection;
    int32_t threshold;
  };
  KeyHeader v6 = {}, v8 = {}, plain = {};
  v6.version = 6;
  v6.filter_bit = 1;
  v6.threshold = 31;
  v6.vector_code = 5;
  // Copied before the version changes, so both cases send the same threshold code, 31. Version 6
  // must turn it into 31 << 5 = 992, while version 8 keeps it.
  v8 = v6;
  v8.version = 8;
  v8.selection = 9;
  plain.mode_bit = 1;
  plain.selection = 3;
  // Version 6 sends no selection and ends up with 16, a value that the 4-bit field of version 8
  // cannot express.
  const Case cases[] = {
      {v6, 2, 5, 16, 31 << 5},  // the threshold is scaled up to version 7
      {v8, 2, 5, 9, 31},
      {plain, 1, 0, 3, 0},
  };
  for (const Case& c : cases) {
    Inst d = make();
    ASSERT_EQ(parse(d.get(), key_header(c.h)), 0);
    const Vp6Core& core = *d->core;
    EXPECT_EQ(core.filter_mode, c.filter_mode);
    EXPECT_EQ(core.max_vector_code, c.vector_code);
    EXPECT_EQ(core.filter_selection, c.selection);
    EXPECT_EQ(core.variance_threshold, c.threshold);
    EXPECT_EQ(core.huffman, 1);
    EXPECT_EQ(core.width, 48);
    EXPECT_EQ(core.height, 32);
  }
}

TEST(FrameHeader, ProfileZeroAlwaysCarriesThePartitionOffset) {
  KeyHeader k;
  k.profile = 0;
  k.separated = 0;
  k.offset = 0x0203;
  Inst d = make();
  // The vector has to stay alive through the checks, because the parser leaves pointers into its
  // bytes.
  const std::vector<uint8_t> f = key_header(k);
  ASSERT_EQ(parse(d.get(), f), 0);
  // The stored offset stays at 0x0203, which is 515 and far past this short frame; only the
  // reader's position is clamped.
  EXPECT_EQ(d->core->partition_offset, 0x0203u);
  EXPECT_EQ(d->core->width, 48);
  // The first partition starts at byte 4; the offset past the end is clamped to the end.
  EXPECT_EQ(d->core->bool_dec[0].start, f.data() + 4);
  EXPECT_EQ(d->core->huff_reader.cur, f.data() + f.size());
}

TEST(FrameHeader, InterFrameFilterFields) {
  KeyHeader k;
  k.profile = 2;
  k.filter_bit = 1;
  k.threshold = 7;
  k.vector_code = 2;
  k.selection = 4;
  Inst d = make();
  // Leaves filter mode 2, threshold 7 and selection 4 behind as the starting state for the inter
  // frames.
  ASSERT_EQ(parse(d.get(), key_header(k)), 0);
  Vp6Core& core = *d->core;

  struct Case {
    uint32_t filtered_bits;  // 0: none, 2 or 3
    int update;              // -1 version-8 "no filter fields", 1 new fields
    uint8_t filtered, filter_mode, selection;
    int32_t threshold;
  };
  // The order matters, since all three frames go to one decoder. The first sends no filter fields
  // and must keep 2, 4 and 7 from the key frame; the later ones set mode 0 and selection 11. None
  // of them sends a threshold, so 7 survives throughout.
  const Case cases[] = {{0, -1, 0, 2, 4, 7}, {2, 1, 2, 0, 11, 7}, {3, 1, 3, 0, 11, 7}};
  for (const Case& c : cases) {
    test::BitWriter h;
    // One byte of raw bits is enough: version and profile are not sent again, and with the
    // separate flag clear and profile 2 there is no offset.
    h.put(1, 1);
    h.put(33, 6);
    h.put(0, 1);
    test::BoolWriter b;
    b.put(1, 128);  // golden refresh
    // The first bit says whether the reference is filtered, and a second bit, sent only then,
    // picks 2 or 3.
    b.put(c.filtered_bits != 0, 128);
    if (c.filtered_bits) b.put(c.filtered_bits - 2, 128);
    b.put(c.update > 0, 128);
    if (c.update > 0) {
      b.put(0, 128);
      b.put(0, 128);  // filter_mode 0
      b.literal(11, 4);
    }
    b.put(0, 128);
    std::vector<uint8_t> f = h.out;
    const std::vector<uint8_t> p = b.finish();
    f.insert(f.end(), p.begin(), p.end());
    ASSERT_EQ(parse(d.get(), f), 0);
    EXPECT_EQ(core.is_inter, 1);
    EXPECT_EQ(core.golden_refresh, 1);
    EXPECT_EQ(core.filtered_reference, c.filtered);
    EXPECT_EQ(core.filter_mode, c.filter_mode);
    EXPECT_EQ(core.filter_selection, c.selection);
    EXPECT_EQ(core.variance_threshold, c.threshold);
    int32_t w = 0, hh = 0;
    // An inter header written here carries no size, so the probe has to answer with the key
    // frame's.
    EXPECT_EQ(vp6_probe_size(d.get(), f.data(), static_cast<uint32_t>(f.size()), 0, &w, &hh), 0);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(hh, 32);
  }
}

}  // namespace
}  // namespace qdx
