// File information of clips with real VP6 video made with the project's bitstream writer: the
// size comes from the decoder's probe of the first key frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

// A flat grey key frame of mb_cols x mb_rows macroblocks.
std::vector<uint8_t> key_frame(int32_t mb_cols, int32_t mb_rows) {
  Vp6Writer writer;
  FrameDesc frame;
  frame.header.key = true;
  frame.header.quantizer = 20;
  frame.header.mb_cols = mb_cols;
  frame.header.mb_rows = mb_rows;
  // The frame needs one entry for each macroblock, so 3 x 2 takes 6. The entries stay
  // value-initialised; the tests need the picture's size, not its content.
  frame.macroblocks.resize(static_cast<size_t>(mb_cols * mb_rows));
  std::vector<uint8_t> out;
  EXPECT_EQ(vp6enc_write_frame(writer, frame, out), 0);
  return out;
}

// The first three members shape the clip; width, height and alpha_kind are what the file
// information must then report.
struct VideoCase {
  const char* name;
  bool alpha;
  double meta_width;  // 0: no width in the metadata
  int32_t width;
  int32_t height;
  uint8_t alpha_kind;
};

class VideoInfo : public ::testing::TestWithParam<VideoCase> {};

// Builds a ten-frame clip for one case, writes it to disk and compares what the host gets back
// through the plug-in with the case's expected values.
TEST_P(VideoInfo, SizeRateAndAlphaKind) {
  const VideoCase& c = GetParam();
  const std::vector<uint8_t> colour = key_frame(3, 2);  // 48 x 32
  const std::vector<uint8_t> alpha = key_frame(3, 2);
  mux::QdxWriter w;
  mux::OnMetaData md;
  md.framerate(25);
  // Without this entry the reported width can only come from the key frame: 3 macroblocks of 16
  // pixels, 48.
  if (c.meta_width > 0) md.width(c.meta_width);
  w.script(0, md.payload());
  for (uint32_t i = 0; i < 10; ++i) {
    if (c.alpha) {
      w.video_vp6_alpha(i * 40, true, colour, alpha);
    } else {
      w.video_vp6(i * 40, true, colour);
    }
  }
  w.finish();
  std::string tmpl = (std::filesystem::temp_directory_path() / "qdx-video-XXXXXX").string();
  // mkstemp replaces the XXXXXX in place and creates the file, so from here tmpl holds the real,
  // unique path that write_file fills.
  ASSERT_NE(mkstemp(tmpl.data()), -1);
  w.write_file(tmpl);

  hostemu::HostEmulator host;
  std::string error;
  const char* plugin = std::getenv("QDX_PLUGIN");
  ASSERT_TRUE(host.load(plugin != nullptr ? plugin : "", &error)) << error;
  ASSERT_EQ(host.open(tmpl), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(host.info(&rec), 0);
  // The unary plus hands the macro a promoted copy, so no reference binds to the record's field
  // and a byte-sized value would print as a number.
  EXPECT_EQ(+rec.has_video, 1);
  EXPECT_EQ(+rec.width, c.width);
  EXPECT_EQ(+rec.height, c.height);
  EXPECT_EQ(+rec.alpha_kind, c.alpha_kind);
  EXPECT_EQ(+rec.rate, 25);
  EXPECT_EQ(+rec.scale, 1);
  // The last tag is at 360 ms and its frame lasts another 40 ms: 400 ms at 25 fps is 10 frames.
  EXPECT_EQ(+rec.video_duration, 10);
  int32_t pw = 0;
  int32_t ph = 0;
  EXPECT_EQ(host.preferred_size(&pw, &ph), 0);
  EXPECT_EQ(pw, c.width);
  EXPECT_EQ(ph, c.height);
  EXPECT_EQ(host.close(), 0);
  EXPECT_TRUE(host.alerts().empty());
  std::filesystem::remove(tmpl);
}

// In the second case the metadata's 40 wins over the probed 48 for the width, while the height
// stays at the probed 32.
const VideoCase kVideoCases[] = {
    {"vp6_probed_size", false, 0, 48, 32, 5},
    {"vp6_smaller_metadata_width", false, 40, 40, 32, 5},
    {"vp6_alpha", true, 0, 48, 32, 2},
};
// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips, VideoInfo, ::testing::ValuesIn(kVideoCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qdx
