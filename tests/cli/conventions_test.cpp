// The tool's conventions: one-line command-line errors with a suggestion, --version, outputs
// checked before the work and put in place only when whole, warnings, and odd or damaged clips.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>

#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "tests/cli/frames_fixture.h"
#include "synth/picture.h"
#include "media/y4m.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool as a child process and checks what a user meets: the exit status, the exact
// text on standard error or output, and the files left behind. The write helpers make the raw
// inputs, and the fixture builds one whole clip and one with a broken frame, once for the suite,
// which the tests reach through static pointers. All tests put their files in that one temporary
// folder, so each needs names of its own and must leave the shared inputs unchanged. The statuses
// form a scheme: 2 for a bad command line, 1 for a bad input, 4 for a bad output.
void write_bytes(const fs::path& p, const std::string& bytes) {
  if (std::FILE* f = std::fopen(p.string().c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The names in a folder, hidden ones too.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before a test compares them
  // with an expected list.
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `frames` synthetic pictures at 25 frames/s. With a non-empty `extra` the finished file is
// read back and rewritten with that tag at the end of its header line; the picture data stays as
// it was.
void write_y4m(const fs::path& p, int32_t w, int32_t h, int32_t frames, const std::string& extra) {
  {
    // The inner block ends the writer's life first, so the file is complete when it is read back
    // below.
    Y4mWriter y4m(p.string(), w, h, 25, 1);
    SynthPicture pic;
    for (int32_t i = 0; i < frames; ++i) {
      synth_picture(SynthScene::kShapes, w, h, i, pic);
      y4m.write(pic.y.data(), pic.u.data(), pic.v.data());
    }
  }
  if (extra.empty()) return;
  // The header line with an extra tag (a pixel aspect, say).
  std::string text = read_all(p);
  // The first newline ends the Y4M header, and tags are parted by spaces, so "A4:3" goes in as "
  // A4:3" just before it.
  text.insert(text.find('\n'), " " + extra);
  write_bytes(p, text);
}

// Writes a mono 16-bit PCM WAV at 44100 Hz, the header built by hand. For 88200 frames the data
// chunk is 176400 bytes and the RIFF size 176436.
void write_wav(const fs::path& p, uint32_t frames) {
  ToneSpec tone;
  tone.sample_rate = 44100;
  tone.channels = 1;
  tone.frames = frames;
  const std::vector<int16_t> pcm = make_tone(tone);
  std::string b;
  // Shifting out the low byte first gives the little-endian order WAV needs on any host.
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  b += "RIFF";
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data header make the 36.
  u32(36 + uint32_t(pcm.size() * 2));
  b += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  // Bytes per second: 44100 samples of 2 bytes. It must agree with the rate, the block size of 2
  // and the 16 bits around it.
  u32(88200);
  u16(2);
  u16(16);
  b += "data";
  u32(uint32_t(pcm.size() * 2));
  for (const int16_t s : pcm) u16(static_cast<uint16_t>(s));
  write_bytes(p, b);
}

class Conventions : public ::testing::Test {
 protected:
  // Runs once before the first test, so the clips are encoded a single time. The 12 frames at 25
  // frames/s last 0.48 s, the figure behind the times and indices used below.
  static void SetUpTestSuite() {
    // The folder has to exist first, as everything after it is written inside.
    dir_ = new TempDir;
    ClipShape shape;
    shape.frames = 12;
    clip_ = new TestClip(make_test_clip(*dir_ / "clip.qdx", shape));
    ClipShape broken = shape;
    // Frame 3 starts at 3/25 = 0.12 s, which is why a later test asks for --time 0.12 to hit it.
    broken.broken_frame = 3;
    broken_ = new TestClip(make_test_clip(*dir_ / "broken.qdx", broken));
    // Ten frames last 0.4 s. The larger big.y4m serves the file-size-limit case, where the encoded
    // clip has to outgrow the limit.
    write_y4m(*dir_ / "in.y4m", 64, 48, 10, "");
    write_y4m(*dir_ / "big.y4m", 320, 240, 10, "");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the folder goes last because the clips lie in it.
    delete broken_;
    delete clip_;
    delete dir_;
  }
  // Static because the suite set-up is static and the framework makes a new fixture object for
  // each test.
  static TempDir* dir_;
  static TestClip* clip_;
  static TestClip* broken_;
};
TempDir* Conventions::dir_ = nullptr;
TestClip* Conventions::clip_ = nullptr;
TestClip* Conventions::broken_ = nullptr;

// The whole of standard error is compared, not a part of it, so an additional line or a changed
// suggestion fails the case. An option with no near match, such as --xyz, must get no suggestion.
TEST_F(Conventions, CommandLineErrorsAreOneLineWithTheCommandAndASuggestion) {
  const std::string clip = clip_->path;
  const struct {
    std::string args, err;
  } cases[] = {
      {"frame " + clip + " -o x.png --tme 3",
       "qdx: frame: unknown option '--tme' (did you mean --time?) (see qdx frame --help)\n"},
      // The mistyped option is named even when a required one is missing too.
      {"thumbs --colls 3",
       "qdx: thumbs: unknown option '--colls' (did you mean --cols?) (see qdx thumbs --help)\n"},
      {"frames " + clip + " -o d --xyz",
       "qdx: frames: unknown option '--xyz' (see qdx frames --help)\n"},
      {"frame " + clip, "qdx: frame: --output is required (see qdx frame --help)\n"},
      {"frames " + clip + " -o d --count 0",
       "qdx: frames: --count: '0' is not a number of 1 or more (see qdx frames --help)\n"},
      {"thumbs " + clip + " -o s.png --cols 40",
       "qdx: thumbs: --cols: '40' is not a number from 1 to 32 (see qdx thumbs --help)\n"},
      {"frame " + clip + " -o x.png --time 1 --frame 2",
       "qdx: frame: --time and --frame exclude each other (see qdx frame --help)\n"},
      {"frame " + clip + " -o x.png --postproc 5",
       "qdx: frame: --postproc: 5 not in {auto,0,1,2,3,4} (see qdx frame --help)\n"},
      {"", "qdx: name a command (see qdx --help)\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // Help texts carry no parser notation.
  for (const char* command : {"frame", "frames", "thumbs", "audio", "encode", "decode"}) {
    const ToolRun help = run_tool(std::string(command) + " --help");
    // Asking for help is a success and prints on standard output, unlike the errors above.
    EXPECT_EQ(help.status, 0);
    for (const char* noise : {"INT", "FLOAT", "TEXT", "1099511627776", " in [", "selector"}) {
      EXPECT_EQ(help.out.find(noise), std::string::npos) << command << ": " << noise;
    }
  }
}

// The option has two meanings on `encode`: with no value after it, even at the end of a full
// command line, it prints the program's version; with a value it is read as the bitstream version.
TEST_F(Conventions, VersionIsTheProgramsExceptAsTheEncodersOldSpelling) {
  for (const std::string args : {"--version", "frame --version", "encode --version",
                                 "thumbs x.qdx --version", "encode in.y4m --version"}) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, "qdx 0.1\n") << args;
  }
  // encode --version V still sets the bitstream version, with a note.
  const fs::path out = *dir_ / "v7.qdx";
  const ToolRun old = run_tool("encode " + (*dir_ / "in.y4m").string() + " -o " + out.string() +
                               " --quiet --version 7");
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err, "qdx: note: --version 7 is read as --bitstream-version 7\n");
  const ToolRun now = run_tool("encode " + (*dir_ / "in.y4m").string() + " -o " +
                               (*dir_ / "v7b.qdx").string() + " -q --bitstream-version 7");
  EXPECT_EQ(now.status, 0) << now.err;
  // Both spellings must give the same bytes. Comparing inside EXPECT_TRUE keeps a failure from
  // printing two binary files.
  EXPECT_TRUE(read_all(out) == read_all(*dir_ / "v7b.qdx"));
  EXPECT_TRUE(read_all(out) != read_all(*dir_ / "clip.qdx"));
}

// Each case joins a bad output to an input that would fail as well. Status 4 with the output's
// name shows that the output was looked at first; status 1 would mean the work had begun.
TEST_F(Conventions, OutputsAreCheckedBeforeTheWork) {
  // A Y4M cut inside its last frame: had the encoder run first it would answer 1 for the input.
  const fs::path cut = *dir_ / "cut.y4m";
  const std::string whole = read_all(*dir_ / "in.y4m");
  // A 64x48 frame in 4:2:0 takes 4608 bytes, so dropping 100 damages the last frame only.
  write_bytes(cut, whole.substr(0, whole.size() - 100));
  // Neither folder of this path is created, so a file below it has no parent.
  const std::string missing = (*dir_ / "no" / "such").string();
  // `output` is the path the message must name. The last two cases use a regular file as a parent
  // folder, and a folder as the target of a single picture.
  const struct {
    std::string args, output, reason;
  } cases[] = {
      {"encode " + cut.string() + " -o " + missing + "/a.qdx", missing + "/a.qdx",
       "cannot be created: No such file or directory"},
      {"frame " + broken_->path + " --time 0.2 -o " + missing + "/a.png", missing + "/a.png",
       "cannot be created: No such file or directory"},
      {"thumbs " + broken_->path + " -o " + missing + "/a.png", missing + "/a.png",
       "cannot be created: No such file or directory"},
      {"frames " + broken_->path + " -o " + clip_->path + "/sub", clip_->path + "/sub",
       "cannot create the directory: Not a directory"},
      {"frame " + broken_->path + " -o " + dir_->path().string(), dir_->path().string(),
       "cannot be created: Is a directory"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 4) << c.args;
    EXPECT_EQ(r.err, "qdx: " + c.output + ": " + c.reason + "\n") << c.args;
  }
}

TEST_F(Conventions, AFailedRunLeavesTheTargetAsItWasAndNoTemporaryFile) {
  // A folder of its own, so that the listing holds the target and whatever a run leaves beside it.
  const fs::path out = *dir_ / "keep";
  fs::create_directories(out);
  const std::string before = "what was there before";
  const std::string clip = clip_->path;
  // Writes cut short by a file-size limit (the signal ignored, so that the write fails), and a
  // frame the plug-in does not deliver.
  const struct {
    // `size_limit` picks how the case is made to fail: by the limit in a shell, or by the broken
    // clip through run_tool.
    std::string args, target;
    bool size_limit;
  } cases[] = {
      {"frame " + broken_->path + " --time 0.12 -o " + (out / "a.png").string(), "a.png", false},
      {"thumbs " + broken_->path + " -o " + (out / "s.png").string(), "s.png", false},
      {"thumbs " + clip + " -o " + (out / "s.png").string(), "s.png", true},
      {"decode " + clip + " --y4m " + (out / "v.y4m").string(), "v.y4m", true},
      {"decode " + clip + " --bgra " + (out / "v.bgra").string(), "v.bgra", true},
      {"encode " + (*dir_ / "big.y4m").string() + " -o " + (out / "e.qdx").string(), "e.qdx", true},
  };
  for (const auto& c : cases) {
    // Each case starts from a target with known content, since the previous case removed its own.
    write_bytes(out / c.target, before);
    int status = -1;
    if (c.size_limit) {
      // An ignored signal stays ignored in the program the shell starts, so the write returns an
      // error instead of killing the tool. In bash `ulimit -f 2` means 2 blocks of 1024 bytes, so
      // an output beyond 2 KiB fails partway. The limit does not touch the output sent to
      // /dev/null.
      const std::string command = "trap '' XFSZ; ulimit -f 2; " + std::string(QDX_TOOL) +
                                  " --plugin '" + plugin_path() + "' " + c.args +
                                  " > /dev/null 2>&1 < /dev/null";
      // bash is named because std::system uses sh, where the unit of the limit can differ.
      const int raw = std::system(("bash -c \"" + command + "\"").c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    } else {
      status = run_tool(c.args).status;
    }
    EXPECT_NE(status, 0) << c.args;
    EXPECT_EQ(read_all(out / c.target), before) << c.args << ": the target was changed";
    // The target being the one name left, hidden names included, shows that no temporary file
    // stayed behind.
    EXPECT_EQ(listing(out), std::vector<std::string>{c.target}) << c.args;
    // Cleared so that the next case's listing again holds a single name.
    fs::remove(out / c.target);
  }
  // A whole run replaces the target at once.
  write_bytes(out / "a.png", before);
  EXPECT_EQ(run_tool("frame " + clip + " -o " + (out / "a.png").string()).status, 0);
  // A PNG starts with one non-text byte and then these three letters, hence the offset of 1.
  EXPECT_EQ(read_all(out / "a.png").substr(1, 3), "PNG");
  EXPECT_EQ(listing(out), std::vector<std::string>{"a.png"});
}

TEST_F(Conventions, DemoIntoAFolderThatTakesNoFilesAnswersFour) {
  fs::path folder = *dir_ / "readonly";
  fs::create_directories(folder);
  // Without the write bit the folder can still be entered and listed, but no file can be created
  // in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() == 0) {
    // Permissions do not stop the superuser; sysfs takes no new files from anyone.
    struct stat st {};
    // access also refuses a read-only mount, even to the superuser, so the test runs only where
    // /sys looks writable and the creation itself fails.
    if (::stat("/sys", &st) != 0 || ::access("/sys", W_OK) != 0) GTEST_SKIP() << "no /sys";
    folder = "/sys";
  }
  const ToolRun r = run_tool("demo -o " + folder.string() + " --quiet");
  EXPECT_EQ(r.status, 4) << r.err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // system's own reason after it is left open, as it differs between the two folders.
  EXPECT_EQ(r.err.rfind("qdx: " + folder.string() + ": cannot write into the directory: ", 0), 0u)
      << r.err;
  // Named in full, because `folder` may point to /sys by now.
  fs::permissions(*dir_ / "readonly", fs::perms::owner_all);
}

// A warning does not change the outcome: each run that warns must still end with status 0.
TEST_F(Conventions, WarningsOnStandardError) {
  const std::string clip = clip_->path, in = (*dir_ / "in.y4m").string();
  write_y4m(*dir_ / "wide.y4m", 64, 48, 4, "A4:3");
  write_wav(*dir_ / "long.wav", 44100 * 2);  // 2 s of audio for 0.4 s of video
  const std::string out = (*dir_ / "w").string();
  // An empty `warning` turns the case round: the run has to fail without printing one.
  const struct {
    std::string args, warning;
  } cases[] = {
      {"frame " + clip + " -o " + out + ".jpg", out + ".jpg: ends in .jpg but holds a PNG picture"},
      {"audio " + clip + "x -o " + out + ".mp3", ""},  // refused before: no warning
      {"encode " + in + " -o " + out + ".flv -q", out + ".flv: ends in .flv but holds a QDX clip"},
      {"encode " + in + " -o " + out + ".qdx -q --audio-bitrate 64",
       "--audio-bitrate has no effect without --audio"},
      {"encode " + (*dir_ / "wide.y4m").string() + " -o " + out + ".qdx -q",
       "the pixel aspect 4:3 is not carried"},
      {"encode " + in + " -o " + out + ".qdx -q --audio " + (*dir_ / "long.wav").string(),
       "the audio (2.00 s) is longer than the video (0.40 s)"},
      {"encode " + in + " -o " + out + ".qdx -q --bitrate 1",
       "the --bitrate target of 1 kbit/s was not reached"},
      {"frames " + clip + " -o " + out + " --count 1 --every 3 -q",
       "--every has no effect with --count 1"},
      {"decode " + clip + " --converter table", "--converter has no effect without --bgra"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.args);
    // Only the absence of the word is checked here, as these runs stop at their input and have no
    // success to confirm.
    if (c.warning.empty()) {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.args << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("qdx: warning: "), std::string::npos) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST_F(Conventions, FramesByIndexAndTheirTimestampsInTheJson) {
  const std::string clip = clip_->path;
  // Frame 5 of a 25 fps clip by number, by seconds and by MM:SS.frac.
  std::string first;
  // All four spellings name the same moment: 5 / 25 = 0.2 s.
  for (const std::string how : {"--frame 5", "--time 0.2", "--time 0:00.2", "--time 0:0:0.2"}) {
    std::string args = "frame " + clip + " -o - --json ";
    args += how;
    const ToolRun r = run_tool(args);
    ASSERT_EQ(r.status, 0) << how << ": " << r.err;
    // With `-o -` the picture takes standard output, so the JSON comes on standard error.
    const auto j = nlohmann::json::parse(r.err);
    EXPECT_EQ(j["frame"], 5) << how;
    EXPECT_DOUBLE_EQ(j["timestamp"].get<double>(), 0.2) << how;
    // The first run's picture is the reference; the other spellings must give the same bytes.
    if (first.empty()) first = r.out;
    EXPECT_TRUE(r.out == first) << how;
  }
  // Past the last frame by number: the clip has 12.
  const ToolRun past = run_tool("frame " + clip + " -o - --frame 12");
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.err,
            "qdx: " + clip + ": there is no frame 12: the clip has 12 frames (0 to 11)\n");

  // frames --start inside the last frame takes it; the JSON names each file's frame.
  const fs::path out = *dir_ / "last";
  // 0.47 s times 25 is 11.75, which falls in frame 11, shown from 0.44 s to 0.48 s. The time
  // reported is the frame's start, not the time asked for.
  const ToolRun r = run_tool("frames " + clip + " -o " + out.string() + " --start 0:00.47 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // The pictures go to a folder here, so standard output is free for the JSON.
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["frames"].size(), 1u);
  EXPECT_EQ(j["frames"][0]["index"], 11);
  EXPECT_EQ(j["frames"][0]["frame"], 11);
  EXPECT_DOUBLE_EQ(j["frames"][0]["timestamp"].get<double>(), 0.44);
  // For `frames` the number is a starting point: from 10 to the end of a 12-frame clip gives
  // frames 10 and 11.
  const ToolRun by_number =
      run_tool("frames " + clip + " -o " + out.string() + " --frame 10 --json");
  ASSERT_EQ(by_number.status, 0) << by_number.err;
  EXPECT_EQ(nlohmann::json::parse(by_number.out)["frames"].size(), 2u);
}

TEST_F(Conventions, ProgressShowsFramesSpeedAndTimeLeft) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  // `script` runs the tool on a pseudo-terminal, where it shows its progress, and copies what
  // appears there to the pipe. /dev/null takes the place of its log file.
  const std::string command = "script -qec \"" + std::string(QDX_TOOL) + " --plugin '" +
                              plugin_path() + "' frames " + clip_->path + " -o " +
                              (*dir_ / "p").string() + "\" /dev/null < /dev/null";
  std::string shown;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    // Reads until fread returns 0, appending by length so that control bytes from the terminal are
    // kept.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) shown.append(buf, n);
    ::pclose(p);
  }
  EXPECT_NE(shown.find("100% 12/12 frames, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" fps"), std::string::npos) << shown;
  const std::string quiet = "script -qec \"" + std::string(QDX_TOOL) + " --plugin '" +
                            plugin_path() + "' frames -q " + clip_->path + " -o " +
                            (*dir_ / "p").string() + "\" /dev/null < /dev/null";
  std::string none;
  if (std::FILE* p = ::popen(quiet.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) none.append(buf, n);
    ::pclose(p);
  }
  // With -q even a terminal gets nothing at all, neither progress nor a summary.
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace qdx::test
