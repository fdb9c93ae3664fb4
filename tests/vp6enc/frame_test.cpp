// Frames built from chosen syntax, decoded by the decoder: what it recovers and reconstructs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "test_helpers.h"
#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/pixel/pixel_tables.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

using test::Rng;
using test::Decoder;


// A plane picture, filled from decoded output or computed as expected.
struct Picture {
  // Declared before the planes because the constructor sizes those from w and h, and members are
  // initialised in the order of declaration.
  int32_t w = 0, h = 0;
  std::vector<uint8_t> y, u, v;
  Picture(int32_t width, int32_t height)
      : w(width), h(height), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {}
  // Copies row by row because the decoder's stride need not equal the width; the copy is packed,
  // so two pictures can be compared sample by sample.
  static Picture of(const PlanarFrame& f) {
    Picture p(f.width, f.height);
    for (int32_t r = 0; r < f.height; ++r)
      std::memcpy(&p.y[size_t(r * f.width)], f.y + r * f.y_stride, size_t(f.width));
    for (int32_t r = 0; r < f.uv_height; ++r) {
      std::memcpy(&p.u[size_t(r * f.uv_width)], f.u + r * f.uv_stride, size_t(f.uv_width));
      std::memcpy(&p.v[size_t(r * f.uv_width)], f.v + r * f.uv_stride, size_t(f.uv_width));
    }
    return p;
  }
  // Top left sample of block b: luma blocks 0 to 3 in reading order, then U and V. In a picture 48
  // wide, block 3 of macroblock row 1, column 2 starts at row 24, column 40, which is index 24 *
  // 48 + 40 = 1192. The next row is stride(b) further on.
  uint8_t* block(int b, int32_t mbr, int32_t mbc) {
    if (b < 4) return &y[size_t((16 * mbr + 8 * (b >> 1)) * w + 16 * mbc + 8 * (b & 1))];
    return &(b == 4 ? u : v)[size_t(8 * mbr * (w / 2) + 8 * mbc)];
  }
  int32_t stride(int b) const { return b < 4 ? w : w / 2; }
};

::testing::AssertionResult same_picture(const Picture& want, const Picture& got) {
  // The loop below is bounded by the planes of want alone, so both pictures must have the same
  // size.
  const std::vector<uint8_t>* planes[2][3] = {{&want.y, &want.u, &want.v},
                                              {&got.y, &got.u, &got.v}};
  const char* names[3] = {"Y", "U", "V"};
  for (int p = 0; p < 3; ++p) {
    const int32_t pw = p == 0 ? want.w : want.w / 2;
    for (size_t i = 0; i < planes[0][p]->size(); ++i)
      if ((*planes[0][p])[i] != (*planes[1][p])[i])
        return ::testing::AssertionFailure()
               << names[p] << " differs at (" << i % size_t(pw) << ", " << i / size_t(pw)
               << "): want " << int((*planes[0][p])[i]) << ", got " << int((*planes[1][p])[i]);
  }
  return ::testing::AssertionSuccess();
}

// Random block contents within the 16-bit range of the transform: empty, DC only, or a few
// coefficients anywhere.
void random_block(Rng& rng, BlockDesc& b, int32_t q, int empty_percent) {
  std::memset(b.coeffs, 0, sizeof b.coeffs);
  if (rng.chance(empty_percent)) return;
  // The step is four times the table entry, so a coefficient times its step stays within 8000
  // either way. A step of 40 allows -200 to 200.
  const int32_t dc_limit = 8000 / (kDequantDcBase[q] * 4);
  const int32_t ac_limit = 8000 / (kDequantAcBase[q] * 4);
  b.coeffs[0] = static_cast<int16_t>(rng.chance(20) ? 0 : rng.in(-dc_limit, dc_limit));
  if (rng.chance(30)) return;
  // Positions are drawn independently and may coincide, so the block can end up with fewer values
  // than n.
  const int n = rng.in(1, 3);
  for (int k = 0; k < n; ++k)
    b.coeffs[rng.in(1, 63)] = static_cast<int16_t>(rng.in(-ac_limit, ac_limit));
}

// Intra reconstruction as the format defines it (versions 7 and 8: every coefficient is read
// by the transform the decoder picks, which then equals the full one; a Huffman block that
// ends at its DC token takes the DC shortcut).
void expect_intra(Picture& p, const BlockDesc& blk, int b, int32_t mbr, int32_t mbc, int32_t q,
                  int16_t final_dc) {
  int16_t coeffs[64], dequant[64], residual[64];
  for (int i = 0; i < 64; ++i) coeffs[kZigzagSlot[i]] = blk.coeffs[i];  // the decoder's layout
  // Uses the writer's final DC and not blk.coeffs[0], because a block given as tokens takes its DC
  // from the prediction.
  coeffs[0] = final_dc;
  dequant[0] = static_cast<int16_t>(kDequantDcBase[q] * 4);
  for (int i = 1; i < 64; ++i) dequant[i] = static_cast<int16_t>(kDequantAcBase[q] * 4);
  // use_tokens is tested first, so tokens is not indexed for a block given by coefficients, whose
  // token list may be empty.
  const bool dc_end = blk.use_tokens && blk.tokens[0].kind == TokenKind::kEndOfBlock;
  if (dc_end)
    idct_dc_only_c(coeffs, dequant, residual);
  else
    idct_full_c(coeffs, dequant, residual);
  recon_intra_c(p.block(b, mbr, mbc), residual, p.stride(b));
}

// Each case sends a key frame and an inter frame through one writer and one decoder. The inter
// header has its own values, and filter fields it does not send are compared with the key frame's.
TEST(FrameWriter, HeaderFieldsReachTheDecoder) {
  struct Case {
    const char* name;
    WriteHeader key;
    WriteHeader inter;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto key_edit, auto inter_edit) {
    Case c{name, {}, {}};
    c.key.mb_rows = 2;
    c.key.mb_cols = 3;
    c.inter.key = false;
    key_edit(c.key);
    inter_edit(c.inter);
    cases.push_back(c);
  };
  add(
      "v8 profile 3, filter mode 2",
      [](WriteHeader& h) {
        h.quantizer = 17;
        h.filter_mode = 2;
        h.variance_threshold = 29;
        h.max_vector_code = 5;
        h.filter_selection = 11;
      },
      [](WriteHeader& h) {
        h.quantizer = 40;
        h.golden_refresh = true;
        h.filtered_reference = 3;
        h.filter_mode = 1;
        h.filter_selection = 7;
      });
  add(
      "v8 inter keeps the filter fields",
      [](WriteHeader& h) {
        h.filter_mode = 2;
        h.variance_threshold = 3;
        h.max_vector_code = 1;
        h.filter_selection = 16 - 1;
      },
      [](WriteHeader& h) {
        h.send_filter = false;
        h.filtered_reference = 2;
      });
  add(
      "v6 threshold in steps of 32, selection 16",
      [](WriteHeader& h) {
        h.version = 6;
        h.profile = 1;
        h.separated = false;
        h.filter_mode = 2;
        // This is 672, a multiple of 32: the version 6 header carries the threshold in such steps,
        // so a value in between would not come back as given.
        h.variance_threshold = 32 * 21;
        h.max_vector_code = 7;
      },
      [](WriteHeader& h) {
        h.separated = false;
        h.filtered_reference = 0;
        h.quantizer = 63;
      });
  add(
      "profile 0: partition offset, no filter fields",
      [](WriteHeader& h) {
        h.version = 7;
        h.profile = 0;
        h.separated = false;
        h.huffman = true;
        h.quantizer = 5;
      },
      [](WriteHeader& h) {
        h.separated = false;
        h.huffman = true;
      });
  add(
      "v8 filter mode 0 and 1",
      [](WriteHeader& h) {
        h.filter_mode = 1;
        // No check reads these three values; nonzero contents here test that the checked fields
        // come through undisturbed.
        h.ignored[0] = 9;
        h.ignored[1] = 200;
        h.ignored[2] = 3;
      },
      [](WriteHeader& h) {
        h.filter_mode = 0;
        h.filter_selection = 0;
        h.huffman = true;
      });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared by both frames, because the inter frame relies on the version, profile and size that
    // the key frame gave.
    Vp6Writer w;
    Decoder d;
    for (const WriteHeader* h : {&c.key, &c.inter}) {
      FrameDesc f;
      f.header = *h;
      f.macroblocks.resize(6);
      std::vector<uint8_t> bytes;
      ASSERT_EQ(vp6enc_write_frame(w, f, bytes), kWriteOk);
      ASSERT_EQ(d.decode(bytes), 0);
      const Vp6Core& k = d.core();
      EXPECT_EQ(k.is_inter, h->key ? 0 : 1);
      EXPECT_EQ(k.quant->quantizer, h->quantizer);
      // The inter edits do not set version or profile, so the key header holds the expected values
      // in both rounds.
      EXPECT_EQ(k.version, c.key.version);
      EXPECT_EQ(k.profile, c.key.profile);
      EXPECT_EQ(k.width, 48);
      EXPECT_EQ(k.height, 32);
      EXPECT_EQ(k.huffman, h->huffman ? 1 : 0);
      EXPECT_EQ(k.golden_refresh, h->golden_refresh ? 1 : 0);
      if (!h->key) {
        EXPECT_EQ(k.filtered_reference, h->filtered_reference);
      }
      // Fields an inter frame does not send keep the key frame's values.
      const bool sent = c.key.profile != 0 && (h->key || (c.key.version >= 8 && h->send_filter));
      const WriteHeader& src = sent ? *h : c.key;
      if (c.key.profile != 0) {
        EXPECT_EQ(k.filter_mode, src.filter_mode);
        if (src.filter_mode == 2) {
          EXPECT_EQ(k.variance_threshold, src.variance_threshold);
          EXPECT_EQ(k.max_vector_code, src.max_vector_code);
        }
        // Before version 8 the selection is expected to be 16, whatever the header struct holds.
        EXPECT_EQ(k.filter_selection, c.key.version >= 8 ? src.filter_selection : 16);
      }
    }
  }
}

// Random updates of every kind; after every frame the decoder's tables equal the writer's.
TEST(FrameWriter, ProbabilityUpdatesOfEveryKind) {
  Rng rng(77);
  for (int version : {6, 8}) {
    SCOPED_TRACE(version);
    // Writer and decoder live through the five frames, so updates build on one another and the
    // tables must stay in step from frame to frame.
    Vp6Writer w;
    Decoder d;
    for (int frame = 0; frame < 5; ++frame) {
      FrameDesc f;
      f.header.key = frame == 0;
      f.header.version = version;
      f.header.mb_rows = 2;
      f.header.mb_cols = 2;
      f.header.quantizer = rng.in(0, 63);
      // A percentage for the coefficient, scan and vector updates. The mode presets and deltas
      // below have chances of their own, so frame 1 may still carry them.
      const int share = frame == 1 ? 0 : 15;  // frame 1 sends no update at all
      CoeffUpdates& u = f.coeffs;
      for (auto& plane : u.dc)
        for (int16_t& v : plane) v = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
      for (auto& ctx : u.ac)
        for (auto& plane : ctx)
          for (auto& band : plane)
            for (int16_t& v : band) v = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
      for (auto& g : u.run)
        for (int16_t& v : g) v = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
      u.send_scan = frame >= 2;
      // Starts at 1 because position 0 is the DC, which gets no group here.
      for (int i = 1; i < 64; ++i)
        u.scan_groups[i] = rng.chance(share) ? int16_t(rng.in(0, 15)) : kNoUpdate;
      for (int c = 0; c < 3; ++c) {
        f.modes.preset[c] = rng.chance(40) ? rng.in(0, 15) : -1;
        f.modes.send_deltas[c] = rng.chance(50);
        // Multiples of 4 from -64 to 508, with 0 listed twice so that it is drawn more often.
        static const int16_t kDeltas[] = {0, 0, 4, -4, 8, -8, 12, -12, 16, 20, -24, 28, -64, 508};
        for (auto& t : f.modes.delta[c])
          for (int16_t& dv : t) dv = kDeltas[rng.in(0, 13)];
      }
      MvUpdates& m = f.vectors;
      for (int c = 0; c < 2; ++c) {
        m.long_form[c] = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
        m.sign[c] = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
        for (int16_t& v : m.short_tree[c])
          v = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
        for (int16_t& v : m.long_bits[c])
          v = rng.chance(share) ? int16_t(rng.in(0, 127)) : kNoUpdate;
      }
      f.macroblocks.resize(4);
      for (MacroblockDesc& mb : f.macroblocks) mb.mode = kModeInterZero;
      std::vector<uint8_t> bytes;
      ASSERT_EQ(vp6enc_write_frame(w, f, bytes), kWriteOk) << frame;
      // Taken after writing but before decoding, so it holds the decoder's tables as the previous
      // frame left them.
      const ProbTables before = d.core().probs;
      ASSERT_EQ(d.decode(bytes), 0) << frame;
      // Compares the whole struct, so tables derived from the updates, such as scan_order, have to
      // agree as well.
      EXPECT_EQ(0, std::memcmp(&d.core().probs, &w.probs, sizeof(ProbTables))) << "frame " << frame;
      if (frame == 1) {  // an inter frame without updates keeps the tables, the scan included
        const ProbTables& after = d.core().probs;
        EXPECT_EQ(0, std::memcmp(before.ac_probs, after.ac_probs, sizeof after.ac_probs));
        EXPECT_EQ(0, std::memcmp(before.dc_probs, after.dc_probs, sizeof after.dc_probs));
        EXPECT_EQ(0, std::memcmp(before.scan_order, after.scan_order, sizeof after.scan_order));
        EXPECT_EQ(0, std::memcmp(before.mv_long_bit_probs, after.mv_long_bit_probs,
                                 sizeof after.mv_long_bit_probs));
      }
    }
  }
}

struct KeyCase {
  const char* name;
  int32_t version, profile;
  bool separated, huffman;
  int32_t quantizer, rows, cols;
  int empty_percent;
  bool dc_end_tokens;  // some blocks end at their DC token (Huffman)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in KeyCase's namespace;
// without it a failure would print the raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyFrame : public ::testing::TestWithParam<KeyCase> {};

// Reconstruction of key frames with random blocks: the DC prediction taken off by the writer
// and put back by the decoder, every token kind, both codings with their skips.
TEST_P(KeyFrame, ReconstructsTheChosenCoefficients) {
  const KeyCase& c = GetParam();
  // Seeded from the quantiser, so a case gets the same blocks in each run.
  Rng rng(1000 + uint32_t(c.quantizer));
  FrameDesc f;
  f.header.version = c.version;
  f.header.profile = c.profile;
  f.header.separated = c.separated;
  f.header.huffman = c.huffman;
  f.header.quantizer = c.quantizer;
  f.header.mb_rows = c.rows;
  f.header.mb_cols = c.cols;
  f.macroblocks.resize(size_t(c.rows * c.cols));
  for (MacroblockDesc& mb : f.macroblocks)
    for (BlockDesc& b : mb.blocks) {
      random_block(rng, b, c.quantizer, c.empty_percent);
      // The flag is tested first, so cases without it draw nothing here. The random coefficients
      // stay in the block, but it is written from the token list, which holds only an end.
      if (c.dc_end_tokens && rng.chance(10)) {
        b.use_tokens = true;
        b.tokens = {{TokenKind::kEndOfBlock, 0}};
      }
    }
  Vp6Writer w;
  std::vector<uint8_t> bytes;
  std::vector<WrittenMacroblock> written;
  ASSERT_EQ(vp6enc_write_frame(w, f, bytes, &written), kWriteOk);
  Decoder d;
  ASSERT_EQ(d.decode(bytes), 0);
  const Picture got = Picture::of(d.frame());
  Picture want(16 * c.cols, 16 * c.rows);
  for (int32_t r = 0; r < c.rows; ++r)
    for (int32_t col = 0; col < c.cols; ++col) {
      const size_t m = size_t(r * c.cols + col);
      // Intra blocks depend on each other only through the DC prediction, which final_dc already
      // includes, so each can be rebuilt alone and the whole picture compared at the end.
      for (int b = 0; b < 6; ++b) {
        // Given DCs come back as given; a block that ends at its DC token takes the
        // prediction, which the writer reports.
        if (!f.macroblocks[m].blocks[b].use_tokens) {
          ASSERT_EQ(written[m].final_dc[b], f.macroblocks[m].blocks[b].coeffs[0]);
        }
        expect_intra(want, f.macroblocks[m].blocks[b], b, r, col, c.quantizer,
                     written[m].final_dc[b]);
      }
    }
  EXPECT_TRUE(same_picture(want, got));
}

// The names become part of the test names, so they must differ and hold only letters, digits and
// underscores. huffman_long_skips has 12 * 12 = 144 macroblocks whose blocks are empty with a
// chance of 92 percent, which makes long stretches of empty blocks.
INSTANTIATE_TEST_SUITE_P(
    Codings, KeyFrame,
    ::testing::Values(KeyCase{"bool_two_partitions", 8, 3, true, false, 30, 3, 4, 20, false},
                      KeyCase{"bool_one_partition", 8, 3, false, false, 63, 2, 3, 10, false},
                      KeyCase{"bool_profile0_v7", 7, 0, false, false, 0, 2, 2, 20, false},
                      KeyCase{"huffman", 8, 2, true, true, 40, 4, 5, 30, false},
                      KeyCase{"huffman_long_skips", 8, 0, false, true, 63, 12, 12, 92, false},
                      KeyCase{"huffman_dc_end", 8, 1, true, true, 20, 5, 5, 40, true}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qdx
