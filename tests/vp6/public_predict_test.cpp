// The decoder's public prediction, reference-frame and size calls against its own state.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "stream_writer.h"
#include "vp6/dequant.h"
#include "vp6/predict.h"
#include "vp6/predict_fetch.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

using InstancePtr = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;

// Fills every sample of a frame's buffer, borders included, with a pattern of its own.
void texture(const PlanarFrame& f, uint32_t seed) {
  const size_t n = frame_alloc_size(f.width, f.height, f.border, f.u == nullptr);
  uint32_t s = seed;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    f.buffer[i] = static_cast<uint8_t>((s >> 24) / 2 + (i % 7) * 16);
  }
}

// The public call, fed with explicit inputs, predicts every block as the decoder's fetch does
// from its own state: both reference frames, luma and chroma, every filter setting.
TEST(PublicPredict, MatchesTheDecodersFetch) {
  const InstancePtr inst(vp6_create(), &vp6_destroy);
  test::FrameSpec key;
  key.rows = 4;
  key.cols = 4;
  key.profile = 3;
  const std::vector<uint8_t> f = test::build_frame(key);
  ASSERT_EQ(vp6_decode(inst.get(), f.data(), uint32_t(f.size())), 0);
  const PlanarFrame* previous = vp6_reference_frame(inst.get(), 1);
  const PlanarFrame* golden = vp6_reference_frame(inst.get(), 2);
  ASSERT_NE(previous, nullptr);
  ASSERT_NE(golden, nullptr);
  ASSERT_NE(previous, golden);
  texture(*previous, 1);
  texture(*golden, 2);
  Vp6Core& core = *inst->core;

  struct Settings {
    const char* what;
    PredictSettings s;
  };
  const Settings settings[] = {
      {"profile 0", {0, 0, 1, 0, 0, 3, 30}},
      {"two-tap", {3, 0, 0, 0, 0, 8, 30}},
      {"four-tap bank 8", {3, 0, 1, 0, 0, 8, 30}},
      {"four-tap bank 16", {1, 0, 1, 0, 0, 16, 12}},
      {"by size and variance", {2, 0, 2, 2, 100, 5, 30}},
      {"filtered reference", {3, 2, 1, 0, 0, 8, 10}},
      {"filtered, strong deblocking", {3, 3, 2, 1, 0, 11, 0}},
  };
  const MotionVector vectors[] = {{0, 0},   {4, -8},  {1, 0},      {-1, 0},   {3, 5},  {-6, -7},
                                  {13, -2}, {-23, 9}, {-184, 100}, {47, -61}, {-23, 9}};
  // Copies kept across vectors and settings: a changed position or strength makes a new one.
  PredictCopy copies[2][6];
  for (const Settings& set : settings) {
    SCOPED_TRACE(set.what);
    core.profile = set.s.profile;
    core.filtered_reference = set.s.filtered_reference;
    core.filter_mode = set.s.filter_mode;
    core.max_vector_code = set.s.max_vector_code;
    core.variance_threshold = set.s.variance_threshold;
    core.filter_selection = set.s.filter_selection;
    core.quant->quantizer = set.s.quantizer;
    for (const int32_t mode : {kModeInterCoded, kModeGoldenCoded}) {
      const PlanarFrame& ref = mode == kModeGoldenCoded ? *golden : *previous;
      core.mb_mode = mode;
      for (int32_t k = 0; k < 6; ++k) {
        // Block k of macroblock (1, 2).
        const bool chroma = k >= 4;
        const uint8_t* plane = k < 4 ? ref.y : k == 4 ? ref.u : ref.v;
        const int32_t stride = chroma ? ref.uv_stride : ref.y_stride;
        const int32_t x = chroma ? 16 : 32 + (k & 1) * 8, y = chroma ? 8 : 16 + (k >> 1) * 8;
        BlockState& b = core.blocks[k];
        b.offset = static_cast<int32_t>(plane + y * stride + x - ref.buffer);
        for (const MotionVector mv : vectors) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " block " << k << " vector ("
                                          << mv.x << ", " << mv.y << ")");
          b.mv = mv;
          predict_fetch(core, k);
          uint8_t out[64];
          std::memset(out, 0xA5, sizeof out);
          ASSERT_EQ(vp6_predict_block(plane, stride, x, y, mv, chroma, set.s, out), kVp6Ok);
          EXPECT_EQ(std::memcmp(out, b.prediction, 64), 0);
          std::memset(out, 0xA5, sizeof out);
          PredictCopy& copy = copies[mode == kModeGoldenCoded ? 1 : 0][k];
          ASSERT_EQ(vp6_predict_block_reusing(plane, stride, x, y, mv, chroma, set.s, copy, out),
                    kVp6Ok);
          EXPECT_EQ(std::memcmp(out, b.prediction, 64), 0) << "reusing";
        }
      }
    }
  }
  uint8_t out[64];
  EXPECT_EQ(vp6_predict_block(nullptr, 16, 0, 0, {0, 0}, false, PredictSettings{}, out),
            kVp6Refused);
  EXPECT_EQ(vp6_predict_block(previous->y, 16, 0, 0, {0, 0}, false, PredictSettings{}, nullptr),
            kVp6Refused);
}

// A kept copy is remade when only the deblocking strength changes: across steps of 30 at the
// block edges, which the strongest setting smooths and the weakest leaves, they predict
// differently.
TEST(PublicPredict, KeptCopyFollowsTheStrength) {
  const InstancePtr inst(vp6_create(), &vp6_destroy);  // publishes the kernel table
  std::vector<uint8_t> plane(64 * 64);
  for (int32_t i = 0; i < 64 * 64; ++i)
    plane[static_cast<size_t>(i)] =
        static_cast<uint8_t>(100 + 30 * (((i % 64) / 8) & 1) + 30 * (((i / 64) / 8) & 1));
  PredictCopy copy;
  uint8_t outs[2][64];
  for (const int32_t q : {0, 63}) {
    const PredictSettings s{3, 2, 1, 0, 0, 8, q};
    uint8_t want[64], got[64];
    ASSERT_EQ(vp6_predict_block(plane.data(), 64, 24, 24, {-23, 9}, false, s, want), kVp6Ok);
    ASSERT_EQ(vp6_predict_block_reusing(plane.data(), 64, 24, 24, {-23, 9}, false, s, copy, got),
              kVp6Ok);
    EXPECT_EQ(std::memcmp(want, got, 64), 0) << q;
    std::memcpy(outs[q == 0 ? 0 : 1], want, 64);
  }
  EXPECT_NE(std::memcmp(outs[0], outs[1], 64), 0);
}

// The coded size and the reference frames through the interface, across a size change and a
// refused frame.
TEST(PublicPredict, SizeAndReferencesFollowTheDecodedStream) {
  const InstancePtr inst(vp6_create(), &vp6_destroy);
  int32_t w = -1, h = -1;
  EXPECT_EQ(vp6_frame_size(inst.get(), &w, &h), kVp6Ok);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(vp6_reference_frame(inst.get(), 1), nullptr);
  EXPECT_EQ(vp6_reference_frame(inst.get(), 2), nullptr);

  struct Step {
    int32_t rows, cols;
    bool refused;  // a truncated frame
    int32_t want_w, want_h;
  };
  for (const Step& s : {Step{3, 4, false, 64, 48}, Step{2, 2, false, 32, 32},
                        Step{5, 5, true, 32, 32}, Step{1, 6, false, 96, 16}}) {
    test::FrameSpec key;
    key.rows = s.rows;
    key.cols = s.cols;
    const std::vector<uint8_t> f = test::build_frame(key);
    const uint32_t length = s.refused ? 1 : uint32_t(f.size());
    EXPECT_EQ(vp6_decode(inst.get(), f.data(), length), s.refused ? kVp6Refused : kVp6Ok);
    EXPECT_EQ(vp6_frame_size(inst.get(), &w, &h), kVp6Ok);
    EXPECT_EQ(w, s.want_w);
    EXPECT_EQ(h, s.want_h);
    const PlanarFrame* previous = vp6_reference_frame(inst.get(), 1);
    const PlanarFrame* golden = vp6_reference_frame(inst.get(), 2);
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(golden, nullptr);
    EXPECT_EQ(previous, inst->core->previous);
    EXPECT_EQ(golden, inst->core->golden);
    EXPECT_EQ(previous->width, s.want_w);
    EXPECT_EQ(golden->height, s.want_h);
    EXPECT_EQ(vp6_reference_frame(inst.get(), 0), nullptr);
    EXPECT_EQ(vp6_reference_frame(inst.get(), 3), nullptr);
  }
  EXPECT_EQ(vp6_frame_size(nullptr, &w, &h), kVp6Refused);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(vp6_reference_frame(nullptr, 1), nullptr);
}

}  // namespace
}  // namespace qdx
