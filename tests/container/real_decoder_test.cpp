// The scanner with the VP6 decoder of this system: decoders made on the first key frame,
// the frame size probed from the real header.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "vp6/vp6.h"

namespace qdx::test {
namespace {

// A key-frame header: quantiser 10, one partition, version 6, profile 1; then the first
// partition. With the top bit of R clear the literals after the first read as plain bits,
// so R and C stand in the partition's first two bytes.
std::vector<uint8_t> key_frame(uint8_t rows, uint8_t cols, uint8_t version = 6) {
  return {0x14, static_cast<uint8_t>(version << 3 | 1 << 1), rows, cols, 0, 0, 0, 0, 0, 0};
}

struct RealDecoders : Opened {
  using Opened::Opened;
  ~RealDecoders() override {
    vp6_destroy(alpha);
    vp6_destroy(colour);
  }
  int32_t real_scan() {
    decoders = &vp6_decoder_ops();  // the real one
    return qdx::scan(context(), 0, 0);
  }
};

TEST(RealDecoder, ProbesTheFirstKeyFrame) {
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().width(320).height(100).payload());
  w.video_vp6(0, true, key_frame(9, 11))
      .video_vp6(40, false, std::vector<uint8_t>{0x80, 0, 0})
      .finish();
  RealDecoders o(w.bytes());
  ASSERT_EQ(o.real_scan(), 0);
  ASSERT_NE(o.colour, nullptr);
  EXPECT_EQ(o.alpha, nullptr);
  EXPECT_EQ(o.state.video_codec, kCodecVp6);
  EXPECT_EQ(o.state.width, 176u);
  EXPECT_EQ(o.state.height, 100u) << "metadata is smaller";
  EXPECT_EQ(o.state.video_count, 2u);
}

TEST(RealDecoder, AlphaClipProbesTheFrameAfterTheAlphaOffset) {
  mux::QdxWriter w;
  w.video_vp6_alpha(0, true, key_frame(9, 11), key_frame(4, 5)).finish();
  RealDecoders o(w.bytes());
  ASSERT_EQ(o.real_scan(), 0);
  ASSERT_NE(o.colour, nullptr);
  ASSERT_NE(o.alpha, nullptr);
  EXPECT_EQ(o.state.video_codec, kCodecVp6Alpha);
  EXPECT_EQ(o.state.width, 80u);
  EXPECT_EQ(o.state.height, 64u);
}

TEST(RealDecoder, RefusedHeaderFailsTheScan) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"version 9", key_frame(9, 11, 9)},
      {"no rows", key_frame(0, 11)},
      {"no columns", key_frame(9, 0)},
  };
  for (const auto& c : cases) {
    mux::QdxWriter w;
    w.video_vp6(0, true, c.frame).finish();
    RealDecoders o(w.bytes());
    EXPECT_EQ(o.real_scan(), 2) << c.what;
    EXPECT_EQ(o.state.video_count, 0u) << c.what;
    EXPECT_EQ(o.state.width, 0u) << c.what;
  }
}

}  // namespace
}  // namespace qdx::test
