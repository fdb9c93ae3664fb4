// The qdx tool where a user trips: outputs that cannot be written, time options that are not
// numbers, and the direct decode of a clip whose picture is smaller than its coded frames.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/font5x7.h"
#include "cli/png_out.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"
#include "tests/cli/frames_fixture.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// Google Test makes a new fixture object for each test, so the directory and the clips are static
// and built once for the suite. The tests run the tool on them and judge it by exit status, output
// streams and the files it leaves. The directory is shared too: a file one test leaves is seen by
// the next, so output names have to stay distinct or be removed first, and the two input clips
// must keep their bytes.
class Tool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // 61x45 coded as 64x48, at 30000/1001: the metadata crops the picture and sets the rate.
    ClipShape shape;
    // Both sides are odd on purpose: halved chroma planes have to round up, to 31x23, and the clip
    // size differs from the coded size in both directions.
    shape.width = 61;
    shape.height = 45;
    shape.frames = 6;
    // The --alpha-y4m cases and the alpha MD5s below need a clip that carries an alpha plane.
    shape.alpha = true;
    shape.rate_num = 30000;
    shape.rate_den = 1001;
    clip_ = new TestClip(make_test_clip(*dir_ / "odd.qdx", shape));
    ToneSpec tone;
    // At the 44100 Hz given to the encoder this is half a second of sound, enough for --chunk 64
    // to split into many requests.
    tone.frames = 22050;
    mux::QdxWriter w;
    mux::write_mp3_tags(w, mux::encode_mp3(make_tone(tone), 44100, 2), 4);
    w.finish();
    w.write_file((*dir_ / "tone.qdx").string());
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }
  static TempDir* dir_;
  static TestClip* clip_;
};
TempDir* Tool::dir_ = nullptr;
TestClip* Tool::clip_ = nullptr;

// /dev/full opens like a normal output, but a write to it fails for lack of space. Reaching it
// through a symlink shows whether the tool, when it clears up after a failed write, deletes a path
// that is not a regular file of its own.
TEST_F(Tool, AFailedWriteLeavesADeviceNamedAsTheOutputInPlace) {
  struct stat st {};
  // The type is checked as well as the name, because a regular file called /dev/full would accept
  // the writes and the cases below would fail for the wrong reason.
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const fs::path full = *dir_ / "full";
  const std::string clip = clip_->path, out = full.string();
  const std::string cases[] = {
      "audio " + (*dir_ / "tone.qdx").string() + " -o " + out,
      "frame " + clip + " -o " + out,
      "thumbs " + clip + " -o " + out,
      "decode " + clip + " --y4m " + out,
      "decode " + clip + " --alpha-y4m " + out,
      "decode " + clip + " --bgra " + out,
  };
  for (const std::string& args : cases) {
    // remove() takes away the link, not the device behind it, and does nothing if the path is
    // absent. create_symlink() throws when the name exists, so each case needs this first, and
    // each starts from a fresh link whatever the last run did.
    fs::remove(full);
    fs::create_symlink("/dev/full", full);
    const ToolRun r = run_tool(args);
    // The statuses expected in these tests are 0 for success, 1 for an input that cannot be read,
    // 2 for refused arguments and 4 for an output that cannot be written.
    EXPECT_EQ(r.status, 4) << args;
    EXPECT_EQ(r.err, "qdx: " + out + ": cannot be written: No space left on device\n") << args;
    // symlink_status() looks at the link itself; status() would follow it and report on the
    // device.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(full))) << args << ": the link was removed";
  }
  struct stat after {};
  // stat() follows links, and here it checks the device node: a run with enough rights could have
  // replaced it with a regular file.
  ASSERT_EQ(::stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));

  // A report or a picture on a standard output that takes nothing is an output failure too.
  const std::string dir = (*dir_ / "reports").string(), png = (*dir_ / "r.png").string();
  // The --json cases that name a PNG or a directory write their pictures normally, so what fails
  // there is the report on standard output. With "-o -" it is the picture or the sound itself.
  const std::string to_stdout[] = {
      "frames " + clip + " --out " + dir + " --count 1",
      "frames " + clip + " --out " + dir + " --count 1 --json",
      "frame " + clip + " -o " + png + " --json",
      "frame " + clip + " -o -",
      "thumbs " + clip + " -o " + png + " --json",
      "decode " + clip + " --json",
      "audio " + (*dir_ / "tone.qdx").string() + " -o -",
  };
  const fs::path err = *dir_ / "stderr";
  for (const std::string& args : to_stdout) {
    // run_tool hands back standard output as a string, so a shell command is built here to send it
    // to /dev/full instead. The "2>" redirection truncates the file, which therefore holds the
    // messages of the current case alone.
    const std::string command = std::string(QDX_TOOL) + " --plugin '" + plugin_path() + "' " +
                                args + " > /dev/full 2> " + err.string();
    const int raw = std::system(command.c_str());
    // system() returns a wait status, not an exit code, and WEXITSTATUS has a meaning only once
    // WIFEXITED is true.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 4) << args;
    EXPECT_EQ(read_all(err), "qdx: standard output: cannot be written: No space left on device\n")
        << args;
  }
}

// What the tool writes to a terminal, through `script` (a pseudo-terminal), both streams merged.
std::string on_terminal(const std::string& args) {
  // script -q drops its own start and end messages, -c names the command, and the first /dev/null
  // takes the place of the typescript file. The command sits inside double quotes, so args must
  // not contain a double quote or anything the shell expands there.
  const std::string command = "script -qec \"" + std::string(QDX_TOOL) + " --plugin '" +
                              plugin_path() + "' " + args + "\" /dev/null < /dev/null";
  std::string text;
  // If popen() fails the text stays empty, which the callers see as a mismatch. The exit status is
  // not passed on, so they can judge by the text alone.
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    // Appending by count keeps zero bytes, which matters if a command sends binary data to the
    // terminal. The loop ends when fread() returns 0, at end of file or on an error.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

// The same audio command runs on a pseudo-terminal and through run_tool: the first has to show the
// full bar, the second has to leave standard error empty.
TEST_F(Tool, ProgressBarOnATerminalOnlyAndErrorsOnALineOfTheirOwn) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  const std::string tone = (*dir_ / "tone.qdx").string(), wav = (*dir_ / "p.wav").string();
  const std::string shown = on_terminal("audio " + tone + " -o " + wav + " --chunk 64");
  EXPECT_NE(shown.find("audio [########################################] 100%"), std::string::npos)
      << shown;
  const ToolRun piped = run_tool("audio " + tone + " -o " + wav + " --chunk 64");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");

  // A write that fails part way (the buffer fills after some requests) while the bar is drawn.
  struct stat st {};
  // The first half has already run by now; skipping here leaves out the failing write alone.
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  const fs::path full = *dir_ / "full-p";
  fs::remove(full);
  fs::create_symlink("/dev/full", full);
  const std::string failed = on_terminal("audio " + tone + " -o " + full.string() + " --chunk 64");
  const std::string line = "qdx: " + full.string() + ": cannot be written";
  const size_t at = failed.find(line);
  // These two are assertions because the next check reads failed[at - 1]: with npos or 0 the index
  // would lie outside the text. A position above 0 also shows that something was printed before
  // the error.
  ASSERT_NE(at, std::string::npos) << failed;
  ASSERT_GT(at, 0u);
  // The terminal turns a newline into "\r\n", so the last character before the message is still
  // '\n'.
  EXPECT_EQ(failed[at - 1], '\n') << "the error line runs on after the bar: " << failed;
}

TEST_F(Tool, AnOutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  const fs::path victim = *dir_ / "victim.qdx", alias = *dir_ / "alias.qdx";
  // The cases try to overwrite their own input, so the video ones get a copy: if the tool did
  // write, the clip shared by the suite would stay whole.
  fs::copy_file(clip_->path, victim, fs::copy_options::overwrite_existing);
  fs::remove(alias);
  // The alias has another name but leads to the same file, so comparing the path strings would not
  // find the clash.
  fs::create_symlink(victim, alias);
  const std::string original = read_all(victim), v = victim.string(), a = alias.string();
  const struct {
    std::string args, output;
  } cases[] = {
      {"audio " + (*dir_ / "tone.qdx").string() + " -o " + (*dir_ / "tone.qdx").string(),
       (*dir_ / "tone.qdx").string()},
      {"frame " + v + " -o " + v, v},
      {"thumbs " + v + " -o " + a, a},
      {"decode " + v + " --y4m " + v, v},
      {"decode " + v + " --alpha-y4m " + a, a},
      {"decode " + v + " --bgra " + v, v},
  };
  const std::string tone = read_all(*dir_ / "tone.qdx");
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // The message repeats the output as it was typed: for the alias cases that is the link's path,
    // not the file it leads to.
    EXPECT_EQ(r.err, "qdx: " + c.output + ": is the input file; choose another output\n");
  }
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
  // files.
  EXPECT_TRUE(read_all(victim) == original) << "the clip was written over";
  EXPECT_TRUE(read_all(*dir_ / "tone.qdx") == tone) << "the audio clip was written over";

  // Two raw streams on one standard output would be mixed beyond separating, so the pair is
  // refused before a byte goes out.
  const ToolRun two = run_tool("decode " + v + " --y4m - --bgra -");
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.err, "qdx: only one of --y4m, --alpha-y4m and --bgra can go to standard output\n");
  EXPECT_EQ(two.out, "");
}

TEST_F(Tool, BinaryOutputsRefuseATerminal) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script";
  const std::string clip = clip_->path, tone = (*dir_ / "tone.qdx").string();
  const std::string cases[] = {
      "audio " + tone + " -o -",           "frame " + clip + " -o -",
      "thumbs " + clip + " -o -",          "decode " + clip + " --y4m -",
      "decode " + clip + " --alpha-y4m -", "decode " + clip + " --bgra -",
  };
  for (const std::string& args : cases) {
    // Both streams arrive merged, so the exact comparison below also shows that no picture or
    // audio bytes and no progress bar were printed. The terminal is why the expected line ends in
    // "\r\n".
    const std::string shown = on_terminal(args);
    EXPECT_EQ(shown,
              "qdx: standard output: is a terminal; write the picture or audio to a file "
              "or a pipe\r\n")
        << args;
  }
  // In a pipe the same command writes its bytes.
  EXPECT_EQ(run_tool("frame " + clip + " -o -").out.substr(1, 3), "PNG");
}

TEST_F(Tool, TimeOptionsRefuseWhatIsNotANumberOfSeconds) {
  const std::string clip = clip_->path, png = (*dir_ / "t.png").string(),
                    dir = (*dir_ / "t").string();
  // "nan", "inf" and "1e10" are forms that strtod accepts, so a plain number parse would let them
  // through; 1e10 is over the 1e9 s limit named in the message. The rest try a negative time,
  // trailing text, a seconds field of 60, an empty field, a fourth field and an exponent inside
  // the clock form.
  const struct {
    std::string args, command, option, value;
  } cases[] = {
      {"frame " + clip + " -o " + png + " --time nan", "frame", "--time", "nan"},
      {"frame " + clip + " -o " + png + " --time inf", "frame", "--time", "inf"},
      {"frame " + clip + " -o " + png + " --time -0.5", "frame", "--time", "-0.5"},
      {"frame " + clip + " -o " + png + " --time 2s", "frame", "--time", "2s"},
      {"frame " + clip + " -o " + png + " --time 1:60", "frame", "--time", "1:60"},
      {"frame " + clip + " -o " + png + " --time 1::2", "frame", "--time", "1::2"},
      {"frame " + clip + " -o " + png + " --time 1:2:3:4", "frame", "--time", "1:2:3:4"},
      {"frame " + clip + " -o " + png + " --time 0:1e1", "frame", "--time", "0:1e1"},
      {"frames " + clip + " --out " + dir + " --start nan", "frames", "--start", "nan"},
      {"frames " + clip + " --out " + dir + " --start 1e10", "frames", "--start", "1e10"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // One line, with the command and where to read more.
    EXPECT_EQ(r.err, "qdx: " + c.command + ": " + c.option + ": '" + c.value +
                         "' is not a time (seconds, MM:SS.frac or HH:MM:SS.frac, up to 1e9 s) "
                         "(see qdx " +
                         c.command + " --help)\n")
        << c.args;
  }
  // A refused time must leave neither a file nor a directory behind. This has to come before the
  // valid run below, which creates the same PNG.
  EXPECT_FALSE(fs::exists(png));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(run_tool("frame " + clip + " -o " + png + " --time 0.1").status, 0);
}

TEST_F(Tool, DecodeWritesY4mAtTheProbedSizeAndBgraAtTheClipSize) {
  const size_t frames = clip_->pictures.size();

  // B,G,R,A converted at the metadata's 61x45: the pictures a direct decode at level 0 gives.
  const ToolRun bgra = run_tool("decode " + clip_->path + " --bgra -");
  ASSERT_EQ(bgra.status, 0) << bgra.err;
  std::string want;
  // The tool writes BGRA frames back to back with no header, so the expected stream is the
  // fixture's pictures joined in order.
  for (const Bgra& p : clip_->pictures) want.append(p.begin(), p.end());
  EXPECT_EQ(bgra.out.size(), want.size());
  EXPECT_TRUE(bgra.out == want) << "the BGRA frames differ from the direct decode";

  // With --coded-size Y4M and the report keep the 64x48 of the size probe; the header takes
  // the clip's rate.
  const int32_t w = 64, h = 48;
  const fs::path y4m = *dir_ / "c.y4m", alpha = *dir_ / "a.y4m";
  // All three outputs go to files, which leaves standard output free for the JSON. BGRA keeps the
  // clip size even with --coded-size, as the comparison with the same bytes shows.
  const ToolRun r =
      run_tool("decode " + clip_->path + " --coded-size --y4m " + y4m.string() + " --alpha-y4m " +
               alpha.string() + " --bgra " + (*dir_ / "c.bgra").string() + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_all(*dir_ / "c.bgra") == want);
  const std::string colour_header = "YUV4MPEG2 W64 H48 F30000:1001 Ip A1:1 C420\n";
  const std::string c = read_all(y4m);
  EXPECT_EQ(c.substr(0, colour_header.size()), colour_header);
  // Each frame is the 6 bytes of "FRAME\n" and then its planes: 64 x 48 x 3 / 2 = 4608 bytes in
  // 4:2:0, so 4614 a frame.
  EXPECT_EQ(c.size(), colour_header.size() + frames * (6 + size_t(w * h * 3 / 2)));
  const std::string alpha_header = "YUV4MPEG2 W64 H48 F30000:1001 Ip A1:1 Cmono\n";
  const std::string a = read_all(alpha);
  EXPECT_EQ(a.substr(0, alpha_header.size()), alpha_header);
  // Cmono has the luma-sized plane alone: 6 + 64 x 48 = 3078 bytes a frame.
  EXPECT_EQ(a.size(), alpha_header.size() + frames * (6 + size_t(w * h)));

  const auto report = nlohmann::json::parse(r.out);
  ASSERT_EQ(report.size(), frames);
  for (const auto& e : report) {
    EXPECT_EQ(e["width"], w);
    EXPECT_EQ(e["height"], h);
    EXPECT_EQ(e["get_frame"], 0);
    EXPECT_EQ(e["bgra_get_frame"], 0);
  }
}

// By default the Y4M outputs and the report are at the clip's 61x45: the coded planes' top-left.
TEST_F(Tool, DecodeWritesY4mAtTheClipSizeByDefault) {
  const fs::path coded = *dir_ / "coded.y4m", clip = *dir_ / "clip.y4m";
  // The coded-size output serves as the reference: the default output has to be a crop of it, not
  // a rescaled picture.
  ASSERT_EQ(run_tool("decode " + clip_->path + " --coded-size --y4m " + coded.string()).status, 0);
  const ToolRun r = run_tool("decode " + clip_->path + " --y4m " + clip.string() + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& e : nlohmann::json::parse(r.out)) {
    EXPECT_EQ(e["width"], 61);
    EXPECT_EQ(e["height"], 45);
  }
  const std::string big = read_all(coded), small = read_all(clip);
  const std::string header = "YUV4MPEG2 W61 H45 F30000:1001 Ip A1:1 C420\n";
  ASSERT_EQ(small.substr(0, header.size()), header);
  const size_t frames = clip_->pictures.size();
  // Chroma sides round up, (61 + 1) / 2 = 31 and (45 + 1) / 2 = 23. A small frame is 6 + 2745 + 2
  // x 713 = 4177 bytes, a coded one 6 + 4608 = 4614.
  const size_t small_frame = 6 + 61 * 45 + 2 * (31 * 23), big_frame = 6 + 64 * 48 * 3 / 2;
  ASSERT_EQ(small.size(), header.size() + frames * small_frame);
  // The stream header is one line, so the first frame starts just after the first newline.
  const size_t big_header = big.find('\n') + 1;
  for (size_t f = 0; f < frames; ++f) {
    // The final 6 steps over "FRAME\n" to the first luma byte. The size check above has to pass
    // first, or these pointers could run past the end of the string.
    const char* s = small.data() + header.size() + f * small_frame + 6;
    const char* b = big.data() + big_header + f * big_frame + 6;
    for (int row = 0; row < 45; ++row)
      ASSERT_EQ(std::string(s + row * 61, 61), std::string(b + row * 64, 61)) << f << " " << row;
    // U follows luma directly in both files, but the rows have different lengths: U row 1 starts
    // 2745 + 31 = 2776 bytes into the small planes and 3072 + 32 = 3104 into the coded ones.
    const char* su = s + 61 * 45;
    const char* bu = b + 64 * 48;
    for (int row = 0; row < 23; ++row)
      ASSERT_EQ(std::string(su + row * 31, 31), std::string(bu + row * 32, 31)) << f << " " << row;
  }
}

// Probed 64x48 from the first key frame, metadata 40x30, and a later key frame of 48x32: that
// frame is large enough for the 40x30 BGRA picture but smaller than the probed size, so the
// planes of the Y4M output and the report count it as failed while BGRA carries it.
TEST_F(Tool, DecodeFailsThePlanesOfAFrameSmallerThanTheProbedSize) {
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{48, 32}}) {
    EncoderSettings settings;
    settings.width = w;
    settings.height = h;
    // A new encoder for each size makes the first packet of each pair a key frame, which is what
    // lets the picture size change in the middle of the clip.
    Vp6Encoder enc;
    ASSERT_EQ(enc.init(settings), kEncOk);
    SynthPicture pic;
    for (int32_t i = 0; i < 2; ++i) {
      synth_picture(SynthScene::kShapes, w, h, i, pic);
      std::vector<uint8_t> packet;
      ASSERT_EQ(enc.encode({pic.y.data(), pic.u.data(), pic.v.data(), w, w / 2}, packet, nullptr),
                kEncOk);
      packets.push_back(std::move(packet));
    }
  }
  mux::QdxWriter writer;
  writer.script(0, mux::OnMetaData().framerate(25).width(40).height(30).payload());
  for (size_t i = 0; i < packets.size(); ++i) {
    // 40 ms a frame matches the 25 fps of the metadata. Packets 0 and 2, the first from each
    // encoder, are the ones flagged as key frames.
    writer.video_vp6(uint32_t(i * 40), i % 2 == 0, packets[i]);
  }
  writer.finish();
  const fs::path file = *dir_ / "resized.qdx";
  writer.write_file(file.string());

  const fs::path y4m = *dir_ / "resized.y4m", bgra = *dir_ / "resized.bgra";
  const ToolRun r = run_tool("decode " + file.string() + " --coded-size --y4m " + y4m.string() +
                             " --bgra " + bgra.string() + " --json");
  // Frames that miss their planes do not fail the command; they show up in the report alone.
  ASSERT_EQ(r.status, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  ASSERT_EQ(report.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report[i]["decode"], 0) << i;
    EXPECT_EQ(report[i]["bgra_get_frame"], 0) << i;
    // Frames 0 and 1 are 64x48 and fill the probed size; 2 and 3 are 48x32 and cannot, so their
    // planes are refused and no MD5 is listed. All four cover 40x30, hence the clean BGRA result
    // above.
    EXPECT_EQ(report[i]["get_frame"], i < 2 ? 0 : 7) << i;
    EXPECT_EQ(report[i].contains("md5"), i < 2) << i;
  }
  const std::string header = "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420\n";
  // A failed frame leaves no filler in the Y4M, so it holds 2 of the 4 frames. The BGRA file has
  // all four at 40 x 30 x 4 = 4800 bytes each.
  EXPECT_EQ(read_all(y4m).size(), header.size() + 2 * (6 + 64 * 48 * 3 / 2));
  EXPECT_EQ(read_all(bgra).size(), 4u * 40 * 30 * 4);
}

TEST_F(Tool, DecodeInputErrorsAreOneLineNamingTheFile) {
  const std::string dir = dir_->path().string(), missing = dir + "/missing.qdx";
  const struct {
    std::string file, line;
  } cases[] = {
      {dir, "qdx: " + dir + ": is a directory\n"},
      {missing, "qdx: " + missing + ": cannot be opened: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool("decode " + c.file + " --json");
    // Even with --json nothing goes to standard output, so a reader gets an empty stream and not
    // half a report.
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "");
  }
}

// A contact sheet's title is the file name: one '?' per character the font lacks, not one per
// byte of its UTF-8, so the title is measured and cut right.
TEST(SheetTitle, OneQuestionMarkPerCharacterOutsidePrintableAscii) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"clip {1}.qdx", "clip {1}.qdx"},
      {"\xC3\xA9t\xC3\xA9.qdx", "?t?.qdx"},        // two-byte sequences
      {"\xE6\x97\xA5\xE6\x9C\xAC.qdx", "??.qdx"},  // three-byte sequences
      {"\xF0\x9F\x8E\xAC", "?"},                   // four bytes
      {"a\tb\x7F", "a?b?"},                        // controls
      {"\xFF\xFE", "??"},                          // bytes that lead nothing
  };
  // The second case goes in as 9 bytes and comes out as 7 characters, one for each glyph drawn.
  for (const auto& c : cases) EXPECT_EQ(cli::printable_ascii(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qdx::test

namespace qdx::test {
namespace {

// Without an output the decode only counts; --md5 prints the same MD5s the JSON report lists.
TEST_F(Tool, DecodeSummarisesUnlessMd5sAreAsked) {
  const ToolRun plain = run_tool("decode " + clip_->path);
  ASSERT_EQ(plain.status, 0) << plain.err;
  // rfind() with position 0 tests for a prefix; the rest of the line is the elapsed time, which
  // changes from run to run.
  EXPECT_EQ(plain.out.rfind("6 frames decoded in ", 0), 0u) << plain.out;
  EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 1) << plain.out;

  const ToolRun md5 = run_tool("decode " + clip_->path + " --md5");
  const ToolRun json = run_tool("decode " + clip_->path + " --json");
  ASSERT_EQ(md5.status, 0) << md5.err;
  ASSERT_EQ(json.status, 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report.size(), 6u);
  std::string expected;
  // The expected text is rebuilt from the JSON of a separate run, so this also needs the decode to
  // give the same planes both times. A line reads: index, timestamp, then each plane's name and
  // MD5.
  for (size_t i = 0; i < report.size(); ++i) {
    const auto& m = report[i]["md5"];
    expected += std::to_string(i) + " " + std::to_string(report[i]["timestamp"].get<int64_t>()) +
                " y " + m["y"].get<std::string>() + " u " + m["u"].get<std::string>() + " v " +
                m["v"].get<std::string>() + " alpha " + m["alpha"].get<std::string>() + "\n";
  }
  EXPECT_EQ(md5.out, expected);
}

}  // namespace
}  // namespace qdx::test

namespace qdx::test {
namespace {

// info's named view of a clip beside the raw record, for one file and for several.
TEST_F(Tool, InfoNamesTheClipInPlainUnits) {
  const ToolRun one = run_tool("info " + clip_->path + " --json");
  ASSERT_EQ(one.status, 0) << one.err;
  const auto doc = nlohmann::json::parse(one.out);
  for (const char* key : {"open", "info", "record", "preferred_size", "ticks_per_second", "alerts"})
    EXPECT_TRUE(doc.contains(key)) << key;
  // One file gives a bare object; several give an array, in argument order, whose entries name
  // their file.
  EXPECT_FALSE(doc.contains("file"));
  EXPECT_EQ(doc["open_result"], "done");
  EXPECT_EQ(doc["info_result"], "done");
  const auto& c = doc["clip"];
  EXPECT_EQ(c["codec"], "VP6 with alpha");
  EXPECT_EQ(c["codec_id"], 5);
  EXPECT_EQ(c["alpha"], true);
  EXPECT_EQ(c["frames"], 6);
  EXPECT_EQ(c["fps_fraction"], "30000/1001");
  // 30000 / 1001 is 29.97003, and EXPECT_DOUBLE_EQ allows 4 units in the last place, so the tool
  // has to report the rounded figure. The exact rate is in fps_fraction.
  EXPECT_DOUBLE_EQ(c["fps"].get<double>(), 29.97);
  EXPECT_EQ(c["fps_source"], "metadata");
  EXPECT_EQ(c["width"], 61);
  EXPECT_EQ(c["height"], 45);
  EXPECT_EQ(c["coded_width"], 64);
  EXPECT_EQ(c["coded_height"], 48);
  EXPECT_GE(c["keyframes"].get<int>(), 1);
  EXPECT_EQ(c["complete"], true);
  EXPECT_EQ(c["file_size"], fs::file_size(clip_->path));
  // In the same way 6 x 1001 / 30000 = 0.2002 would not pass; the reported value has to be 0.2.
  EXPECT_DOUBLE_EQ(c["duration_s"].get<double>(), 0.2);  // 6 frames at 29.97
  // A missing part is given as null and its key stays: the document is const here, so operator[]
  // cannot have added it.
  EXPECT_TRUE(c["audio"].is_null());
  EXPECT_EQ(c["metadata"]["width"], 61);

  const std::string tone = (*dir_ / "tone.qdx").string();
  const ToolRun two = run_tool("info " + clip_->path + " " + tone + " --json");
  ASSERT_EQ(two.status, 0) << two.err;
  const auto both = nlohmann::json::parse(two.out);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]["file"], clip_->path);
  EXPECT_EQ(both[1]["clip"]["audio"]["codec"], "MP3");
  EXPECT_EQ(both[1]["clip"]["audio"]["channels"], 2);
  EXPECT_TRUE(both[1]["clip"]["codec"].is_null());

  // A fixed postprocessing level is a number in the picture commands' JSON, auto a word.
  for (const char* level : {"0", "3", "auto"}) {
    const ToolRun f = run_tool("frame " + clip_->path + " --time 0 --postproc " + level + " -o " +
                               (*dir_ / "level.png").string() + " --json");
    ASSERT_EQ(f.status, 0) << f.err;
    const auto j = nlohmann::json::parse(f.out);
    if (std::string(level) == "auto")
      EXPECT_EQ(j["postproc"], "auto");
    else
      EXPECT_EQ(j["postproc"], std::stoi(level));
  }

  // A file that cannot be read fails alone: the others are still described.
  const ToolRun mixed = run_tool("info " + (*dir_ / "missing.qdx").string() + " " + tone);
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("missing.qdx"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.out.find("tone.qdx"), std::string::npos) << mixed.out;
}

}  // namespace
}  // namespace qdx::test

namespace qdx::test {
namespace {

// --png-level changes the compression, never the picture.
TEST_F(Tool, PngLevelTradesSizeNotPixels) {
  std::string bytes[2];
  // The two ends of the accepted range: deflate level 0 stores the data uncompressed and 9
  // compresses hardest. Level 10 is refused below with status 2.
  const int levels[2] = {0, 9};
  for (int i = 0; i < 2; ++i) {
    const fs::path out = *dir_ / ("level" + std::to_string(levels[i]) + ".png");
    const ToolRun r = run_tool("frame " + clip_->path + " --time 0 --png-level " +
                               std::to_string(levels[i]) + " -o " + out.string());
    ASSERT_EQ(r.status, 0) << r.err;
    bytes[i] = read_all(out);
  }
  // The files have to differ in size, or the pixel comparison below would prove nothing about the
  // option.
  EXPECT_GT(bytes[0].size(), bytes[1].size());
  cli::RgbaImage a, b;
  ASSERT_TRUE(cli::png_decode(reinterpret_cast<const uint8_t*>(bytes[0].data()), bytes[0].size(), a,
                              nullptr));
  ASSERT_TRUE(cli::png_decode(reinterpret_cast<const uint8_t*>(bytes[1].data()), bytes[1].size(), b,
                              nullptr));
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_EQ(run_tool("frame " + clip_->path + " --time 0 --png-level 10 -o " +
                     (*dir_ / "bad.png").string())
                .status,
            2);
}

}  // namespace
}  // namespace qdx::test
