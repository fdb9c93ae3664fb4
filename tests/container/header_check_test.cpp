// The header check and the backward search for the last video timestamp.
#include <gtest/gtest.h>

#include "fixture.h"
#include "mux/qdx_writer.h"

namespace qdx::test {
namespace {

using mux::QdxWriter;

// Builds small clips in memory and lets Opened write them to disk, open them and run check_header,
// so the results are ready before a loop body looks at them. An accepted file answers 0 and
// resumes right after its header; a refused one answers 2 and keeps resume position 0. The
// backward search cannot fail the check: where the chain of size fields is missing or broken, the
// timestamp is simply 0.
const std::vector<uint8_t> kFrame = fake_frame(64, 48);
const std::vector<uint8_t> kAudio{0xFF, 0xFB, 0x90, 0x00};

TEST(HeaderCheck, RefusesWhatIsNotQdx) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t result;
    uint64_t resume;
  } cases[] = {
      {"plain header", QdxWriter().finish().bytes(), 0, 9},
      {"longer header", QdxWriter(24).finish().bytes(), 0, 24},
      {"other signature", {'Q', 'D', 'Y', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, 2, 0},
      {"lower case", {'q', 'd', 'x', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, 2, 0},
      {"signature only", {'Q', 'D', 'X'}, 2, 0},
      {"header cut short", {'Q', 'D', 'X', 1, 5, 0, 0}, 2, 0},
      {"empty file", {}, 2, 0},
  };
  for (const auto& c : cases) {
    Opened o(c.bytes);
    EXPECT_EQ(o.header_result, c.result) << c.what;
    EXPECT_EQ(o.state.resume_position, c.resume) << c.what;
  }
  // Opened passes its own File, so the null case calls check_header directly with a bare state.
  ScanState s;
  EXPECT_EQ(check_header(nullptr, s), 2);
}

TEST(HeaderCheck, BackwardSearchFindsTheLastVideoTag) {
  // The 24-bit field holds 0x345678 and the extension byte the upper 0x12; a search that ignored
  // the extension would report 0x345678.
  const uint32_t big_ts = 0x12345678;  // needs the extension byte
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t last_video;
  } cases[] = {
      {"video last",
       QdxWriter().video_vp6(0, true, kFrame).video_vp6(40, false, kFrame).finish().bytes(), 40},
      {"audio after the video",
       QdxWriter()
           .video_vp6(0, true, kFrame)
           .video_vp6(80, false, kFrame)
           .audio(90, 0x2F, kAudio)
           .audio(100, 0x2F, kAudio)
           .tag(20, 110, kAudio)
           .finish()
           .bytes(),
       80},
      {"extended timestamp", QdxWriter().video_vp6(big_ts, true, kFrame).finish().bytes(), big_ts},
      {"no video", QdxWriter().audio(0, 0x2F, kAudio).audio(26, 0x2F, kAudio).finish().bytes(), 0},
      {"no tags", QdxWriter().finish().bytes(), 0},
      {"no closing size field",
       QdxWriter().video_vp6(0, true, kFrame).video_vp6(40, false, kFrame).bytes(), 0},
      {"closing size points before the start",
       QdxWriter().video_vp6(40, true, kFrame).finish(0x7FFFFF00).bytes(), 0},
      {"closing size above 2^31 - 4",
       QdxWriter().video_vp6(40, true, kFrame).finish(0xFFFFFFF0).bytes(), 0},
      {"wrong size on the audio tag walks into garbage",
       QdxWriter().video_vp6(40, true, kFrame).audio(50, 0x2F, kAudio).finish(3).bytes(), 0},
  };
  for (const auto& c : cases) {
    Opened o(c.bytes);
    ASSERT_EQ(o.header_result, 0) << c.what;
    EXPECT_EQ(o.state.last_video_timestamp, c.last_video) << c.what;
    EXPECT_EQ(o.state.resume_position, 9u) << c.what;
    // Checked again, as after a reopen of a changed file: nothing of the old search stays.
    o.state.last_video_timestamp = 999;
    // In the rows that expect 0, the planted 999 would survive if the check wrote the field only
    // after finding a video tag.
    ASSERT_EQ(check_header(&o.file, o.state), 0);
    EXPECT_EQ(o.state.last_video_timestamp, c.last_video) << c.what;
  }
}

}  // namespace
}  // namespace qdx::test
