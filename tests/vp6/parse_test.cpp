// Parsing rules checked against hand-written bit sequences: the mode tree, where each reader
// of a frame starts, and the transform class that the stream's version gives a block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vp6/bool_decoder.h"
#include "vp6/frame_header.h"
#include "vp6/modes_vectors.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/bit_writer.h"
#include "vp6enc/bool_encoder.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

using Inst = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;
Inst make() { return Inst(vp6_create(), &vp6_destroy); }

// Every leaf of the mode tree, written node by node as the bitstream lays it out, with
// probabilities that differ per node so that a swapped node or leaf decodes differently.
TEST(ReviewModes, EveryLeafOfTheModeTree) {
  struct Step {
    int node;  // -1: the same-mode bit
    uint32_t bit;
  };
  struct Case {
    int32_t mode;
    std::vector<Step> path;
  };
  const int32_t v = 2, t = 4;
  const Case cases[] = {
      {4, {{-1, 1}}},  // the previous mode itself
      {0, {{-1, 0}, {0, 0}, {1, 0}, {3, 0}}},
      {2, {{-1, 0}, {0, 0}, {1, 0}, {3, 1}}},
      {3, {{-1, 0}, {0, 0}, {1, 1}, {4, 0}}},
      {4, {{-1, 0}, {0, 0}, {1, 1}, {4, 1}}},
      {1, {{-1, 0}, {0, 1}, {2, 0}, {5, 0}}},
      {7, {{-1, 0}, {0, 1}, {2, 0}, {5, 1}}},
      {5, {{-1, 0}, {0, 1}, {2, 1}, {6, 0}, {7, 0}}},
      {6, {{-1, 0}, {0, 1}, {2, 1}, {6, 0}, {7, 1}}},
      {8, {{-1, 0}, {0, 1}, {2, 1}, {6, 1}, {8, 0}}},
      {9, {{-1, 0}, {0, 1}, {2, 1}, {6, 1}, {8, 1}}},
  };
  auto core = std::make_unique<Vp6Core>();
  core->probs.same_mode_probs[v][t] = 201;
  for (int n = 0; n < 9; ++n) core->probs.mode_tree_probs[v][t][n] = uint8_t(37 + 23 * n);

  BoolEncoder e;
  bool_encoder_init(e);
  for (const Case& c : cases)
    for (const Step& s : c.path)
      bool_encode(e, s.bit, s.node < 0 ? 201u : uint32_t(37 + 23 * s.node));
  bool_encode_literal(e, 0xA5, 8);  // every bit before it was read exactly
  const std::vector<uint8_t> data = bool_encoder_finish(e);
  bool_init(core->bool_dec[0], data.data(), data.data() + data.size());
  for (const Case& c : cases) EXPECT_EQ(mv_read_mode(*core, v, t), c.mode);
  EXPECT_EQ(bool_literal(core->bool_dec[0], 8), 0xA5u);
}

// Where the first partition and the coefficient reader start, for each header layout: the
// partition offset is present with a separate partition or profile 0; without a separate
// partition a Huffman frame reads its tokens from the first byte of the frame.
TEST(ReviewHeader, ReadersStartWhereTheLayoutSays) {
  const uint32_t offset = 40;
  // A 16x16 frame: plain bits, then the first partition's fields, padded past the offset.
  const auto frame = [&](bool key, int32_t profile, uint32_t separated, uint32_t huffman) {
    BitWriter h;
    bit_write(h, key ? 0 : 1, 1);
    bit_write(h, 5, 6);
    bit_write(h, separated, 1);
    if (key) {
      bit_write(h, 8, 5);
      bit_write(h, uint32_t(profile), 2);
      bit_write(h, 0, 1);
    }
    if (separated || profile == 0) bit_write(h, offset, 16);
    std::vector<uint8_t> f = bit_writer_finish(h);
    BoolEncoder b;
    bool_encoder_init(b);
    if (key) {
      bool_encode_literal(b, 1, 8);
      bool_encode_literal(b, 1, 8);
      bool_encode_literal(b, 0, 18);
      if (profile != 0) {
        bool_encode(b, 0, 128);
        bool_encode(b, 0, 128);
        bool_encode_literal(b, 0, 4);
      }
    } else {
      bool_encode(b, 0, 128);  // golden refresh
      if (profile != 0) {
        bool_encode(b, 0, 128);  // no filtered reference
        bool_encode(b, 0, 128);  // no filter fields
      }
    }
    bool_encode(b, huffman, 128);
    const std::vector<uint8_t> p = bool_encoder_finish(b);
    f.insert(f.end(), p.begin(), p.end());
    f.resize(offset + 8, 0x55);
    return f;
  };
  struct Case {
    int32_t profile;
    uint32_t separated, huffman;
  };
  const Case cases[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0},
                        {1, 0, 1}, {3, 1, 0}, {3, 1, 1}};
  for (const Case& c : cases) {
    const bool has_offset = c.separated || c.profile == 0;
    for (const bool key : {true, false}) {
      SCOPED_TRACE(testing::Message() << (key ? "key" : "inter") << " profile " << c.profile
                                      << " separated " << c.separated << " huffman " << c.huffman);
      Inst d = make();
      Vp6Core& core = *d->core;
      // An inter frame's layout follows the profile of the key frame before it.
      const std::vector<uint8_t> k = frame(true, c.profile, 1, 0);
      if (!key) {
        ASSERT_EQ(frame_header_parse(core, k.data(), uint32_t(k.size())), 0);
      }
      const std::vector<uint8_t> f = frame(key, c.profile, c.separated, c.huffman);
      ASSERT_EQ(frame_header_parse(core, f.data(), uint32_t(f.size())), 0);
      EXPECT_EQ(core.is_inter, key ? 0 : 1);
      EXPECT_EQ(core.huffman, c.huffman);
      EXPECT_EQ(core.width, 16);
      EXPECT_EQ(size_t(core.bool_dec[0].start - f.data()),
                key ? (has_offset ? 4u : 2u) : (has_offset ? 3u : 1u));
      if (c.huffman) {
        EXPECT_EQ(size_t(core.huff_reader.cur - f.data()), has_offset ? offset : 0u);
      } else if (has_offset) {
        EXPECT_EQ(size_t(core.bool_dec[1].start - f.data()), offset);
      }
    }
  }
}

// A scan whose fourth entry is position 2 (positions 2 and 4 moved to group 2: the scan runs
// 0, 1, 3, 2, 4, 5, ...). A block with one coefficient at position 3 and the end of block at
// index 3 has idct_class 3 in version 6 (highest position reached), so the three-coefficient
// transform runs, which does not read position 3 but clears it; from version 7 the class is
// 4 and the coefficient shows. Both codings, same rule.
TEST(ReviewTokens, TransformClassByVersionDropsOrKeepsAnUnreadCoefficient) {
  for (const bool huffman : {false, true}) {
    for (const int32_t version : {6, 7, 8}) {
      SCOPED_TRACE(testing::Message()
                   << (huffman ? "huffman" : "boolean") << " version " << version);
      Vp6Writer w;
      FrameDesc f;
      f.header.version = version;
      f.header.profile = 3;
      f.header.huffman = huffman;
      f.header.quantizer = 0;
      f.coeffs.send_scan = true;
      for (int16_t& g : f.coeffs.scan_groups) g = -1;
      f.coeffs.scan_groups[2] = 2;
      f.coeffs.scan_groups[4] = 2;
      f.macroblocks.resize(1);
      BlockDesc& b = f.macroblocks[0].blocks[0];
      b.use_tokens = true;
      b.tokens = {{TokenKind::kValue, 0},
                  {TokenKind::kZeroRun, 1},
                  {TokenKind::kValue, 40},
                  {TokenKind::kEndOfBlock, 0}};
      std::vector<uint8_t> data;
      ASSERT_EQ(vp6enc_write_frame(w, f, data), kWriteOk);

      Inst d = make();
      ASSERT_EQ(vp6_decode(d.get(), data.data(), uint32_t(data.size())), 0);
      const Vp6Core& core = *d->core;
      ASSERT_EQ(core.probs.scan_order[2], 3);
      ASSERT_EQ(core.probs.scan_order[3], 2);
      EXPECT_EQ(core.blocks[0].idct_class, version == 6 ? 3 : 4);
      for (int k = 0; k < 64; ++k) ASSERT_EQ(core.blocks[0].coeffs[k], 0) << "position " << k;

      const PlanarFrame& out = *core.last_output;
      int distinct = 0;
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) distinct += out.y[r * out.y_stride + c] != out.y[0];
      }
      if (version == 6) {
        EXPECT_EQ(distinct, 0);
        EXPECT_EQ(out.y[0], 128);
      } else {
        EXPECT_GT(distinct, 0);
      }
    }
  }
}

}  // namespace
}  // namespace qdx
