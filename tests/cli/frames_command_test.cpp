// The picture commands as a user runs them: what they write and list, and their error lines.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "cli/contact_sheet.h"
#include "cli/frame_export.h"
#include "cli/picture_ops.h"
#include "cli/png_out.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "synth/tone.h"
#include "tests/cli/frames_fixture.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Swaps red and blue, since a PNG is read back as R,G,B,A while the clip's reference pictures are
// B,G,R,A. Alpha keeps its place, and the size stays the same, which mean_error needs to compare
// the two.
Bgra bgra_of(const cli::RgbaImage& img) {
  Bgra out(img.pixels.size());
  for (size_t i = 0; i < out.size(); i += 4) {
    out[i] = img.pixels[i + 2];
    out[i + 1] = img.pixels[i + 1];
    out[i + 2] = img.pixels[i];
    out[i + 3] = img.pixels[i + 3];
  }
  return out;
}

// The tests share one clip of 12 frames, 64x48 with alpha, at 25 frames per second, so frame k
// starts at k x 40 ms. They also share its directory, so each test writes under names of its own
// and leaves the clip as it is.
class PictureCommands : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, as coding a clip for every test would repeat the
  // same work. The directory has to exist before the clip is written into it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ClipShape shape;
    shape.alpha = true;
    clip_ = new TestClip(make_test_clip(*dir_ / "clip.qdx", shape));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }
  static TempDir* dir_;
  static TestClip* clip_;
};
TempDir* PictureCommands::dir_ = nullptr;
TestClip* PictureCommands::clip_ = nullptr;

TEST_F(PictureCommands, FramesWritesAndListsTheFramesAskedFor) {
  // 0.2 s x 25 is frame 5, and a step of 2 then gives 5, 7 and 9, at 5/25, 7/25 and 9/25 s.
  const fs::path out = *dir_ / "frames";
  const ToolRun r = run_tool("frames " + clip_->path + " --out " + out.string() +
                             " --start 0.2 --count 3 --every 2 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["frame_count"], 12);
  EXPECT_EQ(doc["alpha"], true);
  const struct {
    int64_t index;
    double time;
    const char* name;
  } want[] = {
      {5, 0.2, "frame_000005.png"}, {7, 0.28, "frame_000007.png"}, {9, 0.36, "frame_000009.png"}};
  ASSERT_EQ(doc["frames"].size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& f = doc["frames"][i];
    EXPECT_EQ(f["index"], want[i].index);
    EXPECT_NEAR(f["time"].get<double>(), want[i].time, 1e-9);
    EXPECT_EQ(f["path"], (out / want[i].name).string());
    cli::RgbaImage png;
    std::string error;
    ASSERT_TRUE(cli::png_read(f["path"], png, &error)) << error;
    // The picture is matched against all frames of the clip, so a file with the right name but a
    // neighbour's picture fails on the index.
    const Nearest n = nearest_picture(*clip_, bgra_of(png));
    EXPECT_EQ(n.index, size_t(want[i].index));
    EXPECT_LT(n.error, kMaxMeanError);
  }
  // Exactly the three files asked for and nothing else. This has to be counted before the next
  // run, which adds a file to the same directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 3);

  // Without --json: one summary line.
  const ToolRun plain =
      run_tool("frames " + clip_->path + " --out " + out.string() + " --start 0.44 --format bgra");
  // 0.44 s x 25 is frame 11, the last one, so without --count there is just one frame to write:
  // the line says "frame" in the singular and gives the same time twice.
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "1 frame of " + clip_->path + " written to " + out.string() +
                           " (0:00.44 to 0:00.44)\n");
  EXPECT_EQ(fs::file_size(out / "frame_000011.bgra"), 64u * 48u * 4u);
}

TEST_F(PictureCommands, StillToStandardOutputAndContactSheet) {
  // With "-o -" the picture takes standard output, so the JSON has to go elsewhere or the PNG
  // bytes would not decode.
  const ToolRun still = run_tool("frame " + clip_->path + " --time 0.29 -o - --json");
  ASSERT_EQ(still.status, 0) << still.err;
  cli::RgbaImage png;
  std::string error;
  ASSERT_TRUE(cli::png_decode(reinterpret_cast<const uint8_t*>(still.out.data()), still.out.size(),
                              png, &error))
      << error;
  EXPECT_EQ(nearest_picture(*clip_, bgra_of(png)).index, 7u);       // 280 ms is nearer than 320
  // The ticks are those of the time asked for, 0.29 x 2.4e9 = 696000000, not those of frame 7,
  // which would be 7 x 96000000 = 672000000.
  EXPECT_EQ(nlohmann::json::parse(still.err)["ticks"], 696000000);  // the JSON went to stderr

  const fs::path sheet = *dir_ / "sheet.png";
  // Six tiles over frames 0 to 11 are spread evenly with both ends included: i x 11 / 5 gives 0,
  // 2.2, 4.4, 6.6, 8.8 and 11, which round to the indices expected below.
  const ToolRun r = run_tool("thumbs " + clip_->path + " -o " + sheet.string() +
                             " --cols 3 --rows 2 --width 500 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  std::vector<int64_t> indices;
  for (const auto& t : doc["tiles"]) indices.push_back(t["index"]);
  EXPECT_EQ(indices, (std::vector<int64_t>{0, 2, 4, 7, 9, 11}));
  ASSERT_TRUE(cli::png_read(sheet.string(), png, &error)) << error;
  EXPECT_EQ(png.width, 500);
  EXPECT_EQ(doc["width"], png.width);
  EXPECT_EQ(doc["height"], png.height);
}

TEST_F(PictureCommands, ErrorsAreOneLineNamingTheFileAndTheReason) {
  // Used twice below: as an input that is no clip, and as a path component that is a file where a
  // directory is needed.
  const fs::path text = *dir_ / "notes.txt";
  std::ofstream(text) << "not a clip\n";
  // Frames 0 to 2 of this clip are intact, so the export gets some way before it fails at 3 / 25 =
  // 0.12 s.
  ClipShape broken;
  broken.broken_frame = 3;
  const std::string broken_clip = make_test_clip(*dir_ / "broken.qdx", broken).path;
  const fs::path audio_only = *dir_ / "audio.qdx";
  {
    ToneSpec tone;
    tone.frames = 22050;
    const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), 44100, 2);
    // Only the MP3 tags go in, so the file opens as QDX but has no video to show.
    mux::QdxWriter w;
    mux::write_mp3_tags(w, mp3, 4);
    w.finish();
    w.write_file(audio_only.string());
  }
  const std::string clip = clip_->path;
  const std::string out = (*dir_ / "errors").string();
  // The status tells the kinds of failure apart: 1 for the clip or what is asked of it, 2 for
  // options that cannot work, 3 for the plug-in and 4 for the output. The clip ends at 12 x 40 ms
  // = 0.48 s, so that start is the first with no frame. The sheet asked for with 32 columns is
  // reported with 12, as the clip has no more frames to fill them.
  const struct {
    std::string args;
    int status;
    std::string line;  // the whole of standard error
    // Empty means the built plug-in; only the last case names another.
    std::string plugin = "";
  } cases[] = {
      {"frames " + clip + "x --out " + out, 1,
       "qdx: " + clip + "x: cannot be opened: No such file or directory\n"},
      {"frame " + text.string() + " -o x.png", 1, "qdx: " + text.string() + ": not a QDX file\n"},
      {"thumbs " + audio_only.string() + " -o s.png", 1,
       "qdx: " + audio_only.string() + ": no video\n"},
      {"frames " + clip + " --out " + out + " --start 0.48", 1,
       "qdx: " + clip + ": nothing from 0:00.48 on: the clip has 12 frames (0 to 11), 0:00.48\n"},
      {"frames " + clip + " --out " + out + " --frame 12", 1,
       "qdx: " + clip + ": nothing from frame 12 on: the clip has 12 frames (0 to 11), 0:00.48\n"},
      {"frames " + clip + " --out " + text.string() + "/sub", 4,
       "qdx: " + text.string() + "/sub: cannot create the directory: Not a directory\n"},
      {"frame " + clip + " -o " + out + "/none/x.png", 4,
       "qdx: " + out + "/none/x.png: cannot be created: No such file or directory\n"},
      {"frames " + broken_clip + " --out " + out, 1,
       "qdx: " + broken_clip + ": frame 3 at 0:00.12 was not delivered (frame failed)\n"},
      {"thumbs " + clip + " -o s.png --width 64 --cols 32", 2,
       "qdx: " + clip +
           ": a sheet 64 pixels wide has no room for 12 columns (at least 304 pixels)\n"},
      {"thumbs " + clip + " -o s.png --cols 1 --rows 32 --width 16384", 2,
       "qdx: " + clip +
           ": the sheet would be 147669 pixels high; use fewer rows or a smaller width\n"},
      {"thumbs " + clip + " -o s.png", 3,
       "qdx: /nonexistent/ImporterQDX.so: cannot load the plug-in: "
       "cannot open shared object file: No such file or directory\n",
       "/nonexistent/ImporterQDX.so"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.args, c.plugin);
    EXPECT_EQ(r.status, c.status) << c.args;
    // Compared as a whole, so a second line or a stray warning fails too.
    EXPECT_EQ(r.err, c.line) << c.args;
  }
  // The frames before the broken one are written and stay.
  EXPECT_TRUE(fs::exists(fs::path(out) / "frame_000002.png"));
  // The failed frame must not leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(fs::path(out) / "frame_000003.png"));
  // Bad options are refused by the parser.
  EXPECT_EQ(run_tool("frames " + clip + " --out " + out + " --format tiff").status, 2);
  // Only the status is checked here, so the wording of the usage message is free to change.
  EXPECT_EQ(run_tool("frames " + clip + " --out " + out + " --every 0").status, 2);
  EXPECT_EQ(run_tool("thumbs " + clip + " -o s.png --cols 0").status, 2);
}

}  // namespace
}  // namespace qdx::test
