// Damaged and odd clips through the tool: cut short, a picture far taller than wide, and a
// metadata duration far past the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "tests/cli/frames_fixture.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Gives the tool clips that are cut, oddly shaped or wrong about their length, and checks that
// each command explains, copes or warns. Each test builds its clip in its own temporary folder, so
// no state is shared and the order does not matter.
TEST(DamagedClip, ACutClipIsExplainedByHowMuchOfItIsWhole) {
  TempDir dir;
  ClipShape shape;
  shape.frames = 24;
  const TestClip clip = make_test_clip(dir / "whole.qdx", shape);
  const fs::path cut = dir / "cut.qdx";
  const auto size = fs::file_size(clip.path);
  fs::copy_file(clip.path, cut);
  // Halving rounds down, and the expected message below uses the same division, so an odd size
  // still agrees.
  fs::resize_file(cut, size / 2);
  const std::string c = cut.string();
  // Stops before the byte number, which depends on where the cut falls among the tags.
  const std::string prefix = "qdx: " + c + ": the plug-in reads no file information: the file " +
                             "ends early: it has " + std::to_string(size / 2) + " bytes and its " +
                             "tag at byte ";
  for (const std::string& args : {"info " + c, "frames " + c + " -o " + (dir / "f").string(),
                                  "thumbs " + c + " -o " + (dir / "s.png").string(),
                                  "frame " + c + " -o " + (dir / "f.png").string()}) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << args << ": " << r.err;
    // The whole clip lasts under a second, so the time reached has to start with 0:00.
    EXPECT_NE(r.err.find(" video frames before it (to 0:00."), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A refused clip leaves no partial picture.
  EXPECT_FALSE(fs::exists(dir / "s.png"));
  EXPECT_FALSE(fs::exists(dir / "f.png"));
  // The decoder's direct path reads the whole frames.
  EXPECT_EQ(run_tool("decode " + c + " --bgra " + (dir / "d.bgra").string()).status, 0);
  EXPECT_GT(fs::file_size(dir / "d.bgra"), 0u);
}

TEST(DamagedClip, AVeryTallPictureMakesASheet) {
  TempDir dir;
  ClipShape shape;
  // At one pixel wide, a proportional reduction pushes the width towards zero, the edge case for
  // sizing a cell.
  shape.width = 1;
  shape.height = 144;
  shape.frames = 4;
  const TestClip clip = make_test_clip(dir / "tall.qdx", shape);
  const ToolRun r = run_tool("thumbs " + clip.path + " -o " + (dir / "s.png").string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "s.png"));
}

TEST(DamagedClip, AudioFarShorterThanTheReportedLengthIsFlaggedAndCanBeTrimmed) {
  TempDir dir;
  ToneSpec tone;
  tone.frames = 44100;  // one second
  mux::QdxWriter w;
  // The metadata claims 100 s while the tags after it hold about one.
  w.script(0, mux::OnMetaData().duration(100).payload());
  mux::write_mp3_tags(w, mux::encode_mp3(make_tone(tone), 44100, 2), 4);
  w.finish();
  const fs::path clip = dir / "long.qdx";
  w.write_file(clip.string());

  const fs::path full = dir / "full.wav", trimmed = dir / "trimmed.wav";
  const ToolRun plain = run_tool("audio " + clip.string() + " -o " + full.string());
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The text ends at "1." because MP3 comes in whole frames: 44100 samples need 39 frames of 1152,
  // a little over a second.
  EXPECT_NE(plain.err.find("qdx: warning: " + clip.string() +
                           ": the plug-in reports 100.0 s of audio but the MP3 tags end at 1."),
            std::string::npos)
      << plain.err;
  const ToolRun trim =
      run_tool("audio " + clip.string() + " -o " + trimmed.string() + " --trim-silence");
  ASSERT_EQ(trim.status, 0) << trim.err;
  // Trimming removes the mismatch, so the warning goes too.
  EXPECT_EQ(trim.err, "");
  const uint64_t second = 44100ull * 2 * 4;  // float stereo
  EXPECT_GT(fs::file_size(full), 99 * second);
  // Between 1 and 1.5 s leaves room for MP3 padding but not for the claimed length.
  EXPECT_GT(fs::file_size(trimmed), second);
  EXPECT_LT(fs::file_size(trimmed), second * 3 / 2);
}

}  // namespace
}  // namespace qdx::test
