// Frames through the plug-in (selector 47): which index entry a host time selects, and which
// entries a request decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "mux/script_value.h"
#include "tests/importreview/review_fixture.h"

namespace qdx::review {
namespace {

int32_t frame_id(hostemu::HostEmulator& host, int64_t ticks) {
  const VtPixFrame* frame = nullptr;
  const int32_t r = host.frame(ticks, &frame);
  if (r != 0) return -100 - r;
  return frame != nullptr ? IdFrames::id_of(*frame) : -1;
}

// Whether a request decodes from the key frame, continues after the frame decoded last or hands
// that frame out again shows in its answer once the key frame's bytes on disk are destroyed:
// only a request that does not go back to the key frame still succeeds.
TEST(FrameDecodeRange, ContinuesAfterTheLastFrameAndOtherwiseStartsAtTheKeyFrame) {
  IdFrames frames;
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).payload());
  w.video_vp6(0, true, frames.frame(0, true));
  // Keeps the key frame out of the file's read window once the later frames have been read.
  w.tag(mux::kTagSkipped, 0, std::vector<uint8_t>(40000, 0));
  for (uint32_t i = 1; i < 8; ++i) w.video_vp6(i * 40, false, frames.frame(i, false));
  w.video_vp6(320, true, frames.frame(8, true));
  w.video_vp6(360, false, frames.frame(9, false));
  w.finish();
  const mux::TagLayout key = w.layout()[1];
  ASSERT_EQ(key.type, mux::kTagVideo);
  TempFile file("continue.qdx", w.bytes());
  Session s(file.path());
  ASSERT_EQ(s.info, 0);

  EXPECT_EQ(frame_id(s.host, ticks_of_ms(5 * 40)), 5);
  file.overwrite(key.payload + 2, std::vector<uint8_t>(key.payload_size - 2, 0));

  EXPECT_EQ(frame_id(s.host, ticks_of_ms(6 * 40)), 6) << "frame 6 right after 5 decodes only 6";
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(7 * 40)), 7);
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(7 * 40)), 7) << "the same frame again: not decoded again";
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(9 * 40)), 9) << "past the next key frame: from it";
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(3 * 40)), -105) << "an earlier frame: from the key";
}

// 1200 frames at 25 fps: the first scan indexes 500, requests beyond extend the index.
TEST(FrameTimes, BeyondTheFirstBatchAndAtTheExtremes) {
  IdFrames frames;
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).payload());
  for (uint32_t i = 0; i < 1200; ++i) {
    const bool key = i % 100 == 0;
    w.video_vp6(i * 40, key, frames.frame(i, key));
  }
  w.finish();
  TempFile file("long.qdx", w.bytes());
  Session s(file.path());
  ASSERT_EQ(s.info, 0);
  EXPECT_EQ(+s.record.video_duration, 1200) << "(47.96 + 1/25) s at 25 fps";

  const struct {
    const char* what;
    int64_t ticks;
    int32_t id;
  } cases[] = {
      {"frame 1100, past the first 500 entries", ticks_of_ms(1100 * 40), 1100 % 256},
      {"midpoint reached going forward: the later frame", ticks_of_ms(1150 * 40 + 20), 1151 % 256},
      {"just before the midpoint", ticks_of_ms(1150 * 40 + 19), 1150 % 256},
      {"the largest time: the last frame", std::numeric_limits<int64_t>::max(), 1199 % 256},
      // Between 2^31 and 2^32 ms past the last frame a distance taken on 32 bits wraps.
      {"2^31 ms past the last frame", ticks_of_ms(1199 * 40 + (int64_t{1} << 31)), 1199 % 256},
      {"2^31 + 40 ms past the last frame", ticks_of_ms(1199 * 40 + (int64_t{1} << 31) + 40),
       1199 % 256},
      {"one ms before 2^32 ms", ticks_of_ms((int64_t{1} << 32) - 1), 1199 % 256},
      {"2^31 - 1 ms past the last frame", ticks_of_ms(1199 * 40 + (int64_t{1} << 31) - 1),
       1199 % 256},
      {"the smallest time: the first frame", std::numeric_limits<int64_t>::min(), 0},
      {"one tick before the start", -1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_id(s.host, c.ticks), c.id) << c.what;
}

}  // namespace
}  // namespace qdx::review
