// `qdx encode` end to end: the plug-in imports what it writes with the true size, rate, frame
// count, alpha and audio length; bad inputs give one line of error and leave no file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "synth/tone.h"
#include "synth/picture.h"
#include "media/y4m.h"
#include "tests/cli/frames_fixture.h"
#include "tests/support/plugin.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::read_all;

// Drives `qdx encode` through the shell and judges it from outside: by exit status and error text,
// and by the clip itself, opened with the plug-in in the host emulator or read back with the
// tool's own info and decode commands. Each test makes its inputs with write_clip and write_wav in
// a folder that is removed after it, then calls run_tool, which returns the status together with
// all of standard error. Where two ways of encoding must agree, or an option must matter, the
// finished clips are compared byte for byte.
struct ToolRun {
  int status;
  std::string err;
};

// Runs `qdx encode ARGS`, standard output sent where `out` says.
ToolRun run_tool(const std::string& args, const std::string& out = "> /dev/null") {
  // The process id keeps test programs running side by side from sharing the file. Calls within
  // one process reuse the name, which works because each removes it at the end.
  const fs::path err = fs::temp_directory_path() / ("qdx_enc_err_" + std::to_string(getpid()));
  // `args` goes to the shell as it stands, so a case can carry its own input redirection.
  const std::string cmd =
      std::string(QDX_TOOL) + " encode " + args + " " + out + " 2> " + err.string();
  const int raw = std::system(cmd.c_str());
  const std::string text = read_all(err);
  fs::remove(err);
  // A shell that did not exit normally gives -1, which matches none of the statuses the tests
  // expect.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

// 16-bit PCM WAV, or another format when `format`/`bits` say so.
void write_wav(const fs::path& p, const std::vector<int16_t>& pcm, uint32_t rate, uint16_t channels,
               uint16_t format = 1, uint16_t bits = 16) {
  std::ofstream f(p, std::ios::binary);
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) f.put(static_cast<char>(v >> (8 * i)));
  };
  // The size follows the samples really written, 2 bytes each, whatever `bits` says. Files with
  // another format need only their header, since they are meant to be refused.
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  f << "RIFF";
  u32(36 + data);
  f << "WAVEfmt ";
  u32(16);
  u16(format);
  u16(channels);
  u32(rate);
  // Bytes per second, then bytes per sample frame: six channels of 16 bits at 44100 Hz give 529200
  // and 12.
  u32(rate * channels * bits / 8);
  u16(channels * bits / 8);
  u16(bits);
  f << "data";
  u32(data);
  for (int16_t s : pcm) u16(static_cast<uint16_t>(s));
}

// Writes synthetic pictures at num/den frames per second. With `alpha_plane` the picture's alpha
// takes the place of the luma, which makes the clip usable as a matte for --alpha.
void write_clip(const fs::path& p, int32_t w, int32_t h, int32_t frames, int32_t num, int32_t den,
                bool alpha_plane = false) {
  Y4mWriter out(p.string(), w, h, num, den);
  SynthPicture pic;
  // Odd sizes: synthesise one sample larger and keep the top-left part.
  const int32_t sw = (w + 1) & ~1, sh = (h + 1) & ~1;
  // Chroma sizes round up: 101x61 needs planes of 51x31, 1581 bytes each, filled with 128, the
  // neutral value.
  std::vector<uint8_t> y(static_cast<size_t>(w) * h),
      grey(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2), 128);
  for (int32_t i = 0; i < frames; ++i) {
    synth_picture(SynthScene::kShapes, sw, sh, i, pic);
    const std::vector<uint8_t>& luma = alpha_plane ? pic.alpha : pic.y;
    // The source rows are `sw` apart and the target rows `w`, so for a width of 101 one sample of
    // each 102 is dropped.
    for (int32_t r = 0; r < h; ++r)
      std::copy_n(luma.begin() + static_cast<ptrdiff_t>(r) * sw, w,
                  y.begin() + static_cast<ptrdiff_t>(r) * w);
    // Mattes and odd-sized clips get the grey planes; the synthesised colour is used when both
    // sides are even.
    if (alpha_plane || w % 2 || h % 2)
      out.write(y.data(), grey.data(), grey.data());
    else
      out.write(y.data(), pic.u.data(), pic.v.data());
  }
}

// Gives each test its own life of the folder, so that a check for a file that must not exist
// cannot be upset by an earlier test.
class EncodeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qdx_encode_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  // Runs after a failed ASSERT as well. The next test in this process uses the same folder name,
  // so nothing may stay.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path at(const char* name) const { return dir_ / name; }
  fs::path dir_;
};

TEST_F(EncodeCommand, PluginImportsSizeRateFramesAlphaAndAudio) {
  // 101x61 (odd, so chroma is rounded up) is padded to 112x64 for coding; 30000/1001 fps; 15
  // frames; mono 22050 Hz.
  write_clip(at("in.y4m"), 101, 61, 15, 30000, 1001);
  write_clip(at("matte.y4m"), 101, 61, 15, 30000, 1001, true);
  ToneSpec tone;
  tone.sample_rate = 22050;
  tone.channels = 1;
  // Half a second at 22050 Hz, a little less than the video's 15 * 1001 / 30000 = 0.5005 s.
  tone.frames = 11025;
  write_wav(at("in.wav"), make_tone(tone), 22050, 1);
  // A key interval of 6 in 15 frames puts both key frames and inter frames before frame 9, the one
  // fetched below.
  const ToolRun r = run_tool(at("in.y4m").string() + " -o " + at("out.qdx").string() + " --alpha " +
                             at("matte.y4m").string() + " --audio " + at("in.wav").string() +
                             " --audio-bitrate 64 --keyint 6 --quiet");
  ASSERT_EQ(r.status, 0) << r.err;

  hostemu::HostEmulator host;
  ASSERT_TRUE(test::load_plugin(host));
  ASSERT_EQ(host.open(at("out.qdx").string()), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(host.info(&rec), 0);
  // The test macros take their arguments by reference, which a packed field cannot give, hence
  // these copies and the int{} temporaries.
  const int32_t width = rec.width, height = rec.height, rate = rec.rate, scale = rec.scale;
  EXPECT_EQ(width, 101);
  EXPECT_EQ(height, 61);
  EXPECT_EQ(int{rec.alpha_kind}, 2);
  // Checked with ASSERT because the next lines divide by it.
  ASSERT_GT(scale, 0);
  EXPECT_NEAR(static_cast<double>(rate) / scale, 30000.0 / 1001.0, 0.01);
  // The duration counts in units of 1/rate s and one frame lasts `scale` of them, so the quotient
  // is the number of frames.
  EXPECT_EQ(rec.video_duration / scale, 15);
  EXPECT_EQ(int{rec.has_audio}, 1);
  // The record is packed: its fields are read by value.
  const int32_t channels = rec.audio_channels;
  const float sample_rate = rec.audio_sample_rate;
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(sample_rate, 22050.0f);
  // Audio is cut to the video's duration: 15 frames of 1001/30000 s at 22050 Hz.
  const int64_t audio_frames = rec.audio_frames;
  // 0.5005 s at 22050 Hz is 11036 frames, 11 more than the WAV holds: the length reported follows
  // the video.
  EXPECT_NEAR(static_cast<double>(audio_frames), 15 * 1001.0 / 30000.0 * 22050.0, 2.0);

  // A late frame after a key frame and inter frames: its alpha is the matte, cropped.
  Y4mReader matte(at("matte.y4m").string());
  Y4mPicture m;
  // The reader goes forward only, so ten reads leave frame 9 in `m`.
  for (int i = 0; i <= 9; ++i) ASSERT_TRUE(matte.read(m));
  const VtPixFrame* frame = nullptr;
  // Frame 9 starts at 9 * scale / rate seconds. Starting from a 64-bit 9 keeps the product from
  // overflowing, and dividing last keeps the precision.
  const int64_t ticks = int64_t{9} * hostemu::kTicksPerSecond * scale / rate;
  ASSERT_EQ(host.frame(ticks, &frame), 0);
  ASSERT_NE(frame, nullptr);
  // The delivered frame may be larger than the picture, so only its top-left 101x61 is compared.
  ASSERT_GE(frame->width, 101);
  ASSERT_GE(frame->height, 61);
  double diff = 0;
  // Alpha is the top byte of each 32-bit pixel. The matte's rows are 101 apart, while row() deals
  // with the frame's own spacing.
  for (int32_t y = 0; y < 61; ++y)
    for (int32_t x = 0; x < 101; ++x)
      diff += std::abs(static_cast<int>(frame->row(y)[x] >> 24) -
                       m.y[static_cast<size_t>(y) * 101 + x]);
  // An average difference below 3 levels allows for lossy coding but not for a shifted, inverted
  // or missing matte.
  EXPECT_LT(diff / (101.0 * 61.0), 3.0);
  host.close();
}

// Each input has one defect, and the run must name it in a single line, with the right status and
// without leaving an output file.
TEST_F(EncodeCommand, BadInputsFailWithOneLineAndNoFile) {
  write_clip(at("good.y4m"), 64, 48, 3, 25, 1);
  {
    // Cut inside the second frame.
    const std::string bytes = read_all(at("good.y4m"));
    // Of three equal frames, half the bytes end inside the second, which the message calls frame
    // 1, counting from 0.
    std::ofstream(at("cut.y4m"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // In 4:4:4 all three planes are full size, so this frame is whole and the colour format is the
    // one thing wrong.
    std::ofstream(at("c444.y4m"), std::ios::binary) << "YUV4MPEG2 W64 H48 F25:1 C444\nFRAME\n"
                                                    << std::string(64 * 48 * 3, '\x80');
    // A header is enough: the width has to be refused before a frame is read.
    std::ofstream(at("huge.y4m"), std::ios::binary) << "YUV4MPEG2 W4096 H64 F25:1 C420jpeg\n";
    std::ofstream(at("text.y4m"), std::ios::binary) << "hello\n";
    // Header numbers that do not parse or do not fit in 32 bits.
    std::ofstream(at("long_w.y4m"), std::ios::binary) << "YUV4MPEG2 W4294967360 H48 F25:1\n";
    // The number starts well, so a parser that stopped at the first non-digit would accept 48. The
    // width above is 2^32 + 64, which would pass as 64 if cut to 32 bits.
    std::ofstream(at("junk_h.y4m"), std::ios::binary) << "YUV4MPEG2 W64 H48x F25:1\n";
    std::ofstream(at("junk_f.y4m"), std::ios::binary) << "YUV4MPEG2 W64 H48 F25:one\n";
    // One frame a second apart per 2^31 seconds: the second timestamp overflows.
    std::ofstream(at("slow.y4m"), std::ios::binary) << "YUV4MPEG2 W16 H16 F1:2147483647\n"
                                                    << "FRAME\n"
                                                    << std::string(384, '\x80') << "FRAME\n"
                                                    << std::string(384, '\x80');
    std::ofstream(at("c422.y4m"), std::ios::binary) << "YUV4MPEG2 W64 H48 F25:1 C422\n";
  }
  // One matte has half the video's width, the other one frame fewer than its three.
  write_clip(at("small_matte.y4m"), 32, 48, 3, 25, 1, true);
  write_clip(at("short_matte.y4m"), 64, 48, 2, 25, 1, true);
  const std::vector<int16_t> pcm(2000, 0);
  // Format 2 is ADPCM. The next file is plain PCM with a depth of 12 bits, so the format and the
  // depth are each tested alone.
  write_wav(at("adpcm.wav"), pcm, 44100, 1, 2, 4);
  write_wav(at("12bit.wav"), pcm, 44100, 1, 1, 12);

  struct Case {
    std::string args;
    const char* reason;
    // The default suits a bad input; cases where the command line itself is at fault set 2.
    int status = 1;
  };
  const std::string good = at("good.y4m").string();
  const std::vector<Case> cases = {
      {at("cut.y4m").string(), "truncated frame 1"},
      {at("c444.y4m").string(), "not 8-bit 4:2:0"},
      {at("huge.y4m").string(), "above 4080"},
      {at("text.y4m").string(), "not a YUV4MPEG2"},
      {at("missing.y4m").string(), "cannot be opened"},
      {at("long_w.y4m").string(), "bad picture size"},
      {at("junk_h.y4m").string(), "bad picture size"},
      {at("junk_f.y4m").string(), "bad frame rate"},
      {at("slow.y4m").string(), "frame 1 lies beyond"},
      // A matte may be 4:2:2, but the video must be 4:2:0.
      {at("c422.y4m").string(), "not 8-bit 4:2:0"},
      {"- < /dev/null", "standard input: not a YUV4MPEG2", 1},
      {good + " --audio -", "standard input: carries only the video", 2},
      {good + " --filtered-reference --profile 0", "qdx: --filtered-reference: needs a profile", 2},
      {"- --bitrate 100 --passes 2 < " + good, "--passes 2: reads the video twice", 2},
      {good + " --alpha " + at("small_matte.y4m").string(), "differs"},
      {good + " --alpha " + at("short_matte.y4m").string(), "ends before the video"},
      {good + " --audio " + at("adpcm.wav").string(), "only 8, 16, 24 or 32-bit PCM"},
      {good + " --audio " + at("12bit.wav").string(), "only 8, 16, 24 or 32-bit PCM"},
  };
  for (const Case& c : cases) {
    // The output option is added last. The shell accepts a redirection in the middle of a command,
    // so "- < /dev/null -o ..." still passes both parts to the tool.
    const ToolRun r = run_tool(c.args + " -o " + at("out.qdx").string() + " --quiet");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(at("out.qdx"))) << c.args;
  }
}

// What a command prints on standard output.
std::string read_command(const std::string& cmd) {
  // If the command cannot be started the text stays empty, and the searches made by the callers
  // then fail.
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Audio that MP3 cannot carry as it is gets converted, said on standard error, and the plug-in
// reports the converted layout.
TEST_F(EncodeCommand, AudioInOtherLayoutsIsConvertedAndSaidSo) {
  write_clip(at("good.y4m"), 32, 32, 10, 25, 1);
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
    const char* said;
    // `said` is looked for in the encoder's messages, `info` in what the plug-in reports about the
    // finished clip.
    const char* info;
  };
  const Case cases[] = {
      {"six.wav", 44100, 6, "mixed down to stereo", "\"audio_channels\": 2"},
      {"rate.wav", 44000, 1, "resampled to 44100 Hz", "\"audio_sample_rate\": 44100.0"},
  };
  for (const Case& c : cases) {
    // Half a second of a constant level. The samples are interleaved, so the count includes the
    // channels: 22050 * 6 = 132300 for the first case.
    write_wav(at(c.name), std::vector<int16_t>(size_t(c.rate / 2) * c.channels, 1000), c.rate,
              c.channels);
    // Run without --quiet, since the message about the conversion is part of what is tested.
    const ToolRun r = run_tool(at("good.y4m").string() + " --audio " + at(c.name).string() +
                               " -o " + at("conv.qdx").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    const std::string info =
        read_command(std::string(QDX_TOOL) + " info --json " + at("conv.qdx").string());
    EXPECT_NE(info.find(c.info), std::string::npos) << info;
  }
}

// The video streamed on standard input makes the same clip as the file.
TEST_F(EncodeCommand, StandardInputGivesTheSameClipAsTheFile) {
  write_clip(at("good.y4m"), 48, 32, 5, 25, 1);
  ASSERT_EQ(
      run_tool(at("good.y4m").string() + " -o " + at("file.qdx").string() + " --quiet").status, 0);
  const ToolRun r =
      run_tool("- -o " + at("pipe.qdx").string() + " --quiet < " + at("good.y4m").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_all(at("pipe.qdx")) == read_all(at("file.qdx")));
}

// A target bitrate in one pass, with a look-ahead, in two passes and tuned for PSNR (SSIM is
// the default): each clip comes near the target, decodes whole, and the options change the
// clip; without a target the pass and look-ahead options warn, and the tune still counts.
TEST_F(EncodeCommand, RateOptionsReachTheTargetAndDecode) {
  // Fifty frames at 25 frames/s last 2 s, so a target of 40 kbit/s leaves about 10000 bytes for
  // the clip.
  write_clip(at("clip.y4m"), 64, 48, 50, 25, 1);
  write_clip(at("matte.y4m"), 64, 48, 50, 25, 1, true);
  const std::string in = at("clip.y4m").string();
  struct Case {
    const char* name;
    std::string args;
  };
  const std::vector<Case> cases = {
      {"one.qdx", "--bitrate 40"},
      {"ahead.qdx", "--bitrate 40 --lookahead 6"},
      {"two.qdx", "--bitrate 40 --passes 2 --alpha " + at("matte.y4m").string()},
      {"psnr.qdx", "--bitrate 40 --tune psnr"},
  };
  for (const Case& c : cases) {
    const fs::path out = at(c.name), summary = at("summary.txt");
    // Standard output goes to a file because the summary holds the rate reached. Each case
    // overwrites it.
    const ToolRun r = run_tool(in + " -o " + out.string() + " " + c.args, "> " + summary.string());
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    const std::string text = read_all(summary);
    const size_t at_rate = text.find("video ");
    ASSERT_NE(at_rate, std::string::npos) << text;
    // Skips the 6 characters of "video "; strtod then stops by itself at the first character after
    // the number.
    const double kbps = std::strtod(text.c_str() + at_rate + 6, nullptr);
    // Within 20 percent of the target on either side.
    EXPECT_NEAR(kbps, 40, 8) << c.args << ": " << text;
    const std::string decoded =
        read_command(std::string(QDX_TOOL) + " decode " + out.string() + " --json");
    size_t frames = 0;
    // Each frame in the JSON has one "index" key, so counting the key counts the frames. The
    // search goes on from k + 1 so as not to find the same place again.
    for (size_t k = decoded.find("\"index\""); k != std::string::npos;
         k = decoded.find("\"index\"", k + 1))
      ++frames;
    EXPECT_EQ(frames, 50u) << c.args;
    EXPECT_EQ(decoded.find("\"decode\": 7"), std::string::npos) << c.args;
  }
  // Input and target are the same in these clips, so equal bytes would mean that the option was
  // ignored.
  EXPECT_NE(read_all(at("one.qdx")), read_all(at("ahead.qdx")));
  EXPECT_NE(read_all(at("one.qdx")), read_all(at("psnr.qdx")));
  // Without --bitrate the encoder works at a fixed quantiser. Two of these options then have
  // nothing to act on, while the tune does.
  const ToolRun w = run_tool(in + " -o " + at("q.qdx").string() +
                             " --passes 2 --lookahead 3 --tune psnr --quiet");
  EXPECT_EQ(w.status, 0);
  // The tune steers block decisions at a fixed quantiser as well, so it draws no warning.
  EXPECT_EQ(w.err.find("--tune"), std::string::npos) << w.err;
  ASSERT_EQ(run_tool(in + " -o " + at("q_ssim.qdx").string() + " --quiet").status, 0);
  // The other clip uses the default tune, so a difference shows that the tune acted.
  EXPECT_NE(read_all(at("q.qdx")), read_all(at("q_ssim.qdx")));
  // --quiet was given, so this also shows that it does not silence warnings.
  EXPECT_NE(w.err.find("--passes has no effect without --bitrate"), std::string::npos) << w.err;
  EXPECT_NE(w.err.find("--lookahead has no effect"), std::string::npos) << w.err;
}

// Status 2 is for an output that names one of the inputs, 4 for one that cannot be written. The
// inputs must come through both kinds unchanged.
TEST_F(EncodeCommand, BadOutputsAnswerTheirStatusAndLeaveTheInputsAlone) {
  write_clip(at("good.y4m"), 32, 32, 2, 25, 1);
  write_clip(at("matte.y4m"), 32, 32, 2, 25, 1, true);
  write_wav(at("in.wav"), std::vector<int16_t>(4000, 0), 44100, 1);
  // The contents are taken before the first run, to be compared after the last.
  const std::string video = read_all(at("good.y4m")), matte = read_all(at("matte.y4m")),
                    wav = read_all(at("in.wav"));
  const std::string good = at("good.y4m").string();
  struct Case {
    std::string args;
    // /dev/full refuses each write as if the disk were full, which makes standard output fail
    // without filling anything.
    std::string out;  // where standard output goes
    const char* reason;
    int status;
  };
  const std::vector<Case> cases = {
      {good + " -o " + good + " --quiet", "> /dev/null", "is the input file", 2},
      // The same file by another path.
      {good + " --alpha " + at("matte.y4m").string() + " -o " +
           (dir_ / "." / "matte.y4m").string() + " --quiet",
       "> /dev/null", "is the input file", 2},
      {good + " --audio " + at("in.wav").string() + " -o " + at("in.wav").string() + " --quiet",
       "> /dev/null", "is the input file", 2},
      {good + " -o " + at("no_dir/out.qdx").string() + " --quiet", "> /dev/null",
       "no_dir/out.qdx: cannot be created", 4},
      {good + " -o - --quiet", "> /dev/full", "qdx: standard output: cannot be written", 4},
      // The file is whole, but the summary line was lost.
      {good + " -o " + at("out.qdx").string(), "> /dev/full",
       "qdx: standard output: cannot be written", 4},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.args, c.out);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // An output opened over its own input would be cut to nothing or replaced, and these comparisons
  // would show it.
  EXPECT_EQ(read_all(at("good.y4m")), video);
  EXPECT_EQ(read_all(at("matte.y4m")), matte);
  EXPECT_EQ(read_all(at("in.wav")), wav);
}

TEST_F(EncodeCommand, StandardOutputAndAMonoMatteGiveTheSameFile) {
  write_clip(at("in.y4m"), 48, 32, 4, 25, 1);
  write_clip(at("matte.y4m"), 48, 32, 4, 25, 1, true);
  {
    // The matte's luma alone, as a mono stream.
    Y4mReader in(at("matte.y4m").string());
    // The block around this stream closes it, so the file is complete before the tool opens it.
    std::ofstream mono(at("mono.y4m"), std::ios::binary);
    mono << "YUV4MPEG2 W48 H32 F25:1 Ip A1:1 Cmono\n";
    // A mono frame has no chroma: 48 * 32 = 1536 bytes of luma after its FRAME line. The loop ends
    // when the reader has no more frames.
    for (Y4mPicture p; in.read(p);) mono << "FRAME\n" << std::string(p.y.begin(), p.y.end());
  }
  const std::string video = at("in.y4m").string();
  ASSERT_EQ(run_tool(video + " --alpha " + at("matte.y4m").string() + " -o " +
                     at("file.qdx").string() + " --quiet")
                .status,
            0);
  // --quiet is left out on purpose, so that there is a summary which could end up among the clip's
  // bytes.
  const ToolRun piped = run_tool(video + " --alpha " + at("mono.y4m").string() + " -o -",
                                 "> " + at("piped.qdx").string());
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The summary goes to standard error, the file alone to standard output.
  EXPECT_EQ(piped.err.rfind("standard output: 4 frames 48x32", 0), 0u) << piped.err;
  const std::string file = read_all(at("file.qdx"));
  // Keeps two empty files from counting as equal.
  EXPECT_GT(file.size(), 100u);
  EXPECT_TRUE(read_all(at("piped.qdx")) == file);
}

TEST_F(EncodeCommand, DemoImportsItsClipAndWritesEveryResult) {
  // Calls the tool directly, as run_tool would put `encode` in front of the arguments.
  const std::string cmd =
      std::string(QDX_TOOL) + " demo --out " + dir_.string() + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string info = read_all(at("info.json"));
  // The numbers fit together: 60 frames at 25 frames/s last 2.4 s, and 2.4 * 44100 = 105840 audio
  // frames.
  for (const char* field : {"\"width\": 320", "\"height\": 180", "\"alpha_kind\": 2",
                            "\"rate\": 25", "\"video_duration\": 60", "\"audio_channels\": 2",
                            "\"audio_frames\": 105840", "\"alerts\": []"})
    EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
  // The existence test comes first because file_size throws for a missing file. The floor of 1000
  // bytes rules out empty results and bare headers.
  for (const char* name :
       {"contact_sheet.png", "audio.wav", "frame_000000.png", "frame_000050.png"})
    EXPECT_GT(fs::exists(at(name)) ? fs::file_size(at(name)) : 0u, 1000u) << name;
}

}  // namespace
}  // namespace qdx
