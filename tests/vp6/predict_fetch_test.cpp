// Prediction fetch: source location, direct and filtered paths, the filter choice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/dequant.h"
#include "vp6/pixel/pixel_ops.h"
#include "vp6/predict_fetch.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

struct Recorded {
  const char* op = "";
  const uint8_t *a = nullptr, *b = nullptr;
  int32_t stride = 0, fx = 0, fy = 0;
  uint8_t four_tap = 0, bank = 0;
  const uint8_t* block12_src = nullptr;
  uint8_t* block12_out = nullptr;
  int32_t block12_q = -1, edge_column = -1, edge_row = -1;  // the filtered copy's edges
};
Recorded g_rec;

// Swaps the sample operations for recorders while a test runs.
class RecordingOps {
 public:
  RecordingOps() : saved_(pixel_ops()), ops_(saved_) {
    ops_.predict.predict_subpel = [](const uint8_t* a, const uint8_t* b, uint8_t*, int32_t stride,
                                     int32_t fx, int32_t fy, uint8_t four_tap, uint8_t bank) {
      g_rec.op = "subpel";
      g_rec.a = a;
      g_rec.b = b;
      g_rec.stride = stride;
      g_rec.fx = fx;
      g_rec.fy = fy;
      g_rec.four_tap = four_tap;
      g_rec.bank = bank;
    };
    ops_.predict.load_block = [](const uint8_t* src, uint8_t*, int32_t stride) {
      g_rec.op = "load";
      g_rec.a = src;
      g_rec.stride = stride;
    };
    ops_.predict.load_block_12_filtered = [](const uint8_t* src, uint8_t* out, int32_t, int32_t q,
                                             int32_t column, int32_t row) {
      g_rec.block12_src = src;
      g_rec.block12_out = out;
      g_rec.block12_q = q;
      g_rec.edge_column = column;
      g_rec.edge_row = row;
    };
    pixel_ops_replace_for_testing(ops_);
  }
  ~RecordingOps() { pixel_ops_replace_for_testing(saved_); }
  RecordingOps(const RecordingOps&) = delete;
  RecordingOps& operator=(const RecordingOps&) = delete;

 private:
  const PixelOps saved_;
  PixelOps ops_;
};

// A decoder that has decoded a 3x3 key frame, with luma block 0 placed at macroblock (4, 4) and
// chroma block 4 at the same macroblock.
class PredictFetch : public ::testing::Test {
 protected:
  void decode_key_frame(int32_t profile) {
    test::FrameSpec key;
    key.rows = 3;
    key.cols = 3;
    key.profile = profile;
    const std::vector<uint8_t> f = test::build_frame(key);
    ASSERT_EQ(vp6_decode(inst_.get(), f.data(), uint32_t(f.size())), 0);
    Vp6Core& c = vp6_core();
    c.blocks[0].offset = 16 * c.y_stride * 4 + 48 + 16;
    c.blocks[4].offset = c.y_plane_size + 8 * c.uv_stride * 4 + 24 + 8;
  }
  Vp6Core& vp6_core() { return *inst_->core; }
  // predict_fetch of block k with the recorders in place, into g_rec.
  void fetch_recorded(int k) {
    g_rec = Recorded{};
    const RecordingOps rec;
    predict_fetch(vp6_core(), k);
  }

 private:
  const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> inst_{vp6_create(), &vp6_destroy};
};

struct Case {
  const char* what;
  int k;
  int16_t x, y;
  uint8_t profile, filter_mode, max_vector_code;
  int32_t threshold;
  bool textured;  // reference area with a large variance
  // expected
  const char* op;
  int32_t dx, dy;  // integer offset of the source from the block position
  int32_t d;       // second position minus the first, in units: 1 or the stride
  int32_t fx, fy;
  uint8_t four_tap, bank;
};

TEST_F(PredictFetch, DirectPathChoices) {
  ASSERT_NO_FATAL_FAILURE(decode_key_frame(0));
  Vp6Core& core = vp6_core();
  core.filter_selection = 9;
  core.mb_mode = kModeInterCoded;

  const Case cases[] = {
      {"x -1: a quarter to the left", 0, -1, 0, 0, 0, 0, 0, false, "subpel", 0, 0, -1, 6, 0, 0, 14},
      {"whole sample to the right", 0, 4, 0, 1, 2, 0, 0, false, "load", 1, 0, 0, 0, 0, 0, 0},
      {"negative fraction both axes", 0, -5, -6, 1, 1, 0, 0, false, "subpel", -1, -1, -1 - 1000, 6,
       4, 1, 9},
      {"vector above the limit: two-tap", 0, 5, 0, 1, 2, 1, 0, true, "subpel", 1, 0, 1, 2, 0, 0, 9},
      {"no threshold: four-tap", 0, 5, 0, 1, 2, 1, 0, false, "subpel", 1, 0, 1, 2, 0, 0, 9},
      {"within limit, threshold 0", 0, 3, 3, 1, 2, 1, 0, false, "subpel", 0, 0, 1 + 1000, 6, 6, 1,
       9},
      {"flat area below the threshold", 0, 3, 0, 1, 2, 0, 1, false, "subpel", 0, 0, 1, 6, 0, 0, 9},
      {"textured area above it", 0, 3, 0, 1, 2, 0, 1, true, "subpel", 0, 0, 1, 6, 0, 1, 9},
      {"filter mode 0", 0, 1, 0, 1, 0, 0, 0, false, "subpel", 0, 0, 1, 2, 0, 0, 9},
      {"chroma in eighths, never four-tap", 4, -3, 5, 1, 1, 0, 0, false, "subpel", 0, 0, -1 + 1000,
       5, 5, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockState& b = core.blocks[c.k];
    uint8_t* ref = core.previous_base + b.offset;
    const int32_t stride = b.stride;
    for (int r = -4; r < 12; ++r)
      for (int x = -4; x < 12; ++x)
        ref[r * stride + x] =
            c.textured ? uint8_t((((r + 4) / 2 + (x + 4) / 2) & 1) * 200) : uint8_t(90);
    core.profile = c.profile;
    core.filtered_reference = 0;
    core.filter_mode = c.filter_mode;
    core.max_vector_code = c.max_vector_code;
    core.variance_threshold = c.threshold;
    b.mv = {c.x, c.y};
    fetch_recorded(c.k);
    EXPECT_STREQ(g_rec.op, c.op);
    const uint8_t* src = ref + c.dy * stride + c.dx;
    EXPECT_EQ(g_rec.a, src);
    EXPECT_EQ(g_rec.stride, stride);
    if (std::strcmp(c.op, "subpel") == 0) {
      // 1000 in the table stands for one row.
      const int32_t d = c.d > 500 ? c.d - 1000 + stride : c.d < -500 ? c.d + 1000 - stride : c.d;
      EXPECT_EQ(g_rec.b - g_rec.a, d);
      EXPECT_EQ(g_rec.fx, c.fx);
      EXPECT_EQ(g_rec.fy, c.fy);
      EXPECT_EQ(g_rec.four_tap, c.four_tap);
      EXPECT_EQ(g_rec.bank, c.bank);
    }
  }
}

TEST_F(PredictFetch, FilteredPathDeblocksTheEdgesInsideTheCopy) {
  ASSERT_NO_FATAL_FAILURE(decode_key_frame(1));
  Vp6Core& core = vp6_core();
  core.mb_mode = kModeGoldenCoded;
  core.filtered_reference = 2;
  core.filter_mode = 0;
  const int32_t ys = core.y_stride;
  BlockState& b = core.blocks[0];
  struct FCase {
    int16_t x, y;
    int32_t ix, iy;
    int vertical_e, horizontal_f;  // 0: not filtered
  };
  for (const FCase& c : {FCase{32, -12, 8, -3, 0, 3}, FCase{-5, 8, -1, 2, 1, 6}}) {
    b.mv = {c.x, c.y};
    fetch_recorded(0);
    const uint8_t* ref = core.golden_base + b.offset;  // golden mode
    EXPECT_EQ(g_rec.block12_src, ref + c.iy * ys + c.ix - (2 * ys + 2));
    // The copy goes to the scratch area with its edges at column 2 + e and row 2 + f.
    EXPECT_EQ(g_rec.block12_out, b.scratch);
    EXPECT_EQ(g_rec.block12_q, core.quant->quantizer);
    EXPECT_EQ(g_rec.edge_column, c.vertical_e);
    EXPECT_EQ(g_rec.edge_row, c.horizontal_f);
    EXPECT_EQ(g_rec.a, b.scratch + 34);
    EXPECT_EQ(g_rec.stride, 16);
  }
}

// With both whole-sample parts multiples of 8 no block edge lies inside the copy, which would
// only repeat the reference's samples: the prediction reads the reference in place.
TEST_F(PredictFetch, FilteredPathWithoutEdgesReadsTheReference) {
  ASSERT_NO_FATAL_FAILURE(decode_key_frame(1));
  Vp6Core& core = vp6_core();
  core.mb_mode = kModeInterCoded;
  core.filtered_reference = 2;
  core.filter_mode = 1;
  const int32_t ys = core.y_stride;
  BlockState& b = core.blocks[0];
  for (const MotionVector mv : {MotionVector{0, 0}, MotionVector{-33, 34}}) {
    b.mv = mv;
    fetch_recorded(0);
    const int32_t ix = mv.x < 0 ? (mv.x + 3) >> 2 : mv.x >> 2;
    const int32_t iy = mv.y < 0 ? (mv.y + 3) >> 2 : mv.y >> 2;
    EXPECT_EQ(g_rec.block12_src, nullptr);
    EXPECT_EQ(g_rec.a, core.previous_base + b.offset + iy * ys + ix);
    EXPECT_EQ(g_rec.stride, ys);
  }
}

TEST_F(PredictFetch, SourceVariance) {
  uint8_t flat[8 * 8];
  std::memset(flat, 77, sizeof flat);
  EXPECT_EQ(predict_source_variance(flat, 8), 0u);
  uint8_t stripes[8 * 8];
  for (int i = 0; i < 64; ++i) stripes[i] = (i / 8) % 4 < 2 ? 0 : 255;  // even rows 0, 255, 0, 255
  // T = 8 * 255, Q = 8 * 255^2: (16Q - T^2) >> 8 = (128 - 64) * 65025 >> 8.
  EXPECT_EQ(predict_source_variance(stripes, 8), (64u * 65025u) >> 8);
}

}  // namespace
}  // namespace qdx
