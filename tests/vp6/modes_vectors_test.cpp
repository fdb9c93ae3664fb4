// Candidate search, coded vectors, four-vector macroblocks and the bounds test.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/bool_decoder.h"
#include "vp6/modes_vectors.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// A core with a 4x4-macroblock geometry (extended grid 10x10), default probabilities, and
// every map entry intra.
struct CoreFixture {
  CoreFixture() : inst(vp6_create(), &vp6_destroy) {
    test::FrameSpec key;
    key.rows = 4;
    key.cols = 4;
    const std::vector<uint8_t> f = test::build_frame(key);
    EXPECT_EQ(vp6_decode(inst.get(), f.data(), uint32_t(f.size())), 0);
    core().probs = test::writer_probs(8);
  }
  Vp6Core& core() { return *inst->core; }
  int32_t mb(int32_t r, int32_t c) { return r * core().ext_mb_cols + c; }
  void set(int32_t r, int32_t c, int32_t mode, MotionVector v) {
    core().mode_map[mb(r, c)] = uint8_t(mode);
    core().vector_map[mb(r, c)] = v;
  }
  void feed(const std::vector<uint8_t>& data) {
    bytes = data;
    bool_init(core().bool_dec[0], bytes.data(), bytes.data() + bytes.size());
  }
  std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst;
  std::vector<uint8_t> bytes;
};

TEST(ModesVectors, CandidateSearch) {
  CoreFixture fx;
  VectorCandidates vc;
  // First visible macroblock: only margins around it, which are intra.
  EXPECT_EQ(mv_find_candidates(fx.core(), fx.mb(3, 3), 1, vc), 1);
  EXPECT_EQ(vc.nearest_index, 12);

  // Row 5, column 5: above (index 0) is golden, left (1) has a zero vector, above-left (2) is
  // the nearest; above-right (3) repeats it and is skipped; two-above (4) is the near.
  fx.set(4, 5, kModeGoldenCoded, {9, 9});
  fx.set(5, 4, kModeInterZero, {0, 0});
  fx.set(4, 4, kModeInterCoded, {4, -2});
  fx.set(4, 6, kModeFourVectors, {4, -2});
  fx.set(3, 5, kModeInterNear, {-6, 1});
  EXPECT_EQ(mv_find_candidates(fx.core(), fx.mb(5, 5), 1, vc), 0);
  EXPECT_EQ(vc.nearest_index, 2);
  EXPECT_EQ(vc.nearest, (MotionVector{4, -2}));
  EXPECT_EQ(vc.near, (MotionVector{-6, 1}));
  EXPECT_EQ(mv_find_candidates(fx.core(), fx.mb(5, 5), 2, vc), 2);
  EXPECT_EQ(vc.nearest_index, 0);
  EXPECT_EQ(vc.nearest, (MotionVector{9, 9}));
  EXPECT_EQ(vc.near, (MotionVector{0, 0}));
}

TEST(ModesVectors, CodedVectorForms) {
  CoreFixture fx;
  const ProbTables& pt = fx.core().probs;
  test::BoolWriter w;
  // x: long form, bits 0..2 = 1, 0, 1 and bits 7..4 clear: no bit 3 is read, magnitude 13.
  w.put(1, pt.mv_long_probs[0]);
  for (int bit : {0, 1, 2, 7, 6, 5, 4}) w.put(bit == 0 || bit == 2, pt.mv_long_bit_probs[0][bit]);
  w.put(1, pt.mv_sign_probs[0]);
  // y: short form a = 1, b = 1, last bit 1: 6 + 1 = 7, positive.
  w.put(0, pt.mv_long_probs[1]);
  w.put(1, pt.mv_short_probs[1][0]);
  w.put(1, pt.mv_short_probs[1][4]);
  w.put(1, pt.mv_short_probs[1][6]);
  w.put(0, pt.mv_sign_probs[1]);
  // Second vector: x long with bit 5 set and bit 3 read as 0: 32; y zero (no sign bit).
  w.put(1, pt.mv_long_probs[0]);
  for (int bit : {0, 1, 2, 7, 6, 5, 4}) w.put(bit == 5, pt.mv_long_bit_probs[0][bit]);
  w.put(0, pt.mv_long_bit_probs[0][3]);
  w.put(0, pt.mv_sign_probs[0]);
  w.put(0, pt.mv_long_probs[1]);
  w.put(0, pt.mv_short_probs[1][0]);
  w.put(0, pt.mv_short_probs[1][1]);
  w.put(0, pt.mv_short_probs[1][2]);
  w.literal(0x5A, 8);  // sentinel: everything before was read exactly
  fx.feed(w.finish());
  EXPECT_EQ(mv_read_coded(fx.core(), {100, -1}), (MotionVector{87, 6}));
  EXPECT_EQ(mv_read_coded(fx.core(), {32767, 0}), (MotionVector{-32767 - 1 + 31, 0}));
  EXPECT_EQ(bool_literal(fx.core().bool_dec[0], 8), 0x5Au);
}

TEST(ModesVectors, FourVectorMacroblockChromaRounding) {
  struct Case {
    int16_t x0, x1;
    int16_t chroma;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{-1, -1, -1}, Case{3, 2, 1}, Case{-3, -2, -1},
                        Case{2, 0, 1}, Case{-2, 0, -1}}) {
    CoreFixture fx;
    const ProbTables& pt = fx.core().probs;
    test::BoolWriter w;
    w.put(0, pt.same_mode_probs[1][0]);
    const uint8_t* p = pt.mode_tree_probs[1][0];
    w.put(1, p[0]);
    w.put(0, p[2]);
    w.put(1, p[5]);   // mode 7
    w.literal(1, 2);  // block 0: coded
    w.literal(1, 2);  // block 1: coded
    w.literal(0, 2);  // blocks 2, 3: zero
    w.literal(0, 2);
    for (int16_t x : {c.x0, c.x1}) {
      test::write_component(w, pt, 0, x);
      test::write_component(w, pt, 1, 0);
    }
    fx.feed(w.finish());
    ASSERT_TRUE(mv_decode_macroblock(fx.core(), 3, 3));
    const Vp6Core& core = fx.core();
    EXPECT_EQ(core.mb_mode, kModeFourVectors);
    EXPECT_EQ(core.blocks[0].mode, kModeInterCoded);
    EXPECT_EQ(core.blocks[2].mode, kModeInterZero);
    EXPECT_EQ(core.blocks[1].mv, (MotionVector{c.x1, 0}));
    EXPECT_EQ(core.blocks[4].mv, (MotionVector{c.chroma, 0}));
    EXPECT_EQ(core.blocks[5].mode, kModeFourVectors);
    EXPECT_EQ(core.vector_map[fx.mb(3, 3)], (MotionVector{0, 0}));  // block 3's vector
  }
}

TEST(ModesVectors, BoundsTestEdges) {
  CoreFixture fx;  // extended grid 10 x 10: positions up to 640 quarter samples
  struct Case {
    int32_t x, y, size;
    bool ok;
  };
  const Case cases[] = {
      {8, 8, 64, true},     {7, 8, 64, false},     {8, 7, 64, false},
      {567, 100, 64, true}, {568, 100, 64, false},  // X + 64 < 632
      {100, 599, 32, true}, {100, 600, 32, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mv_in_bounds(fx.core(), c.x, c.y, c.size), c.ok) << c.x << "," << c.y;
}

}  // namespace
}  // namespace qdx
