// The built plug-in driven through the host emulator as a host drives it, on clips made with
// the project's writer and MP3 encoder, and the qdx tool on top of it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "tests/support/plugin.h"
#include "tests/support/test_system.h"

namespace qdx {
namespace {

using test::plugin_path;

// The tests write clips into a temporary directory made for each test, then drive the plug-in
// through a HostEmulator or run the command-line tool on the same files. A host is loaded first,
// then goes through open, info, audio and close. Besides the answers, the tests check what remains
// afterwards: memory blocks, suites and alerts. The tool tests read its JSON from standard output
// and compare it with what the clip was built to hold.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = test::make_temp_dir("qdx-int-");
    ASSERT_FALSE(made.empty());
    // Assigned only after the check. TearDown runs even when SetUp fails, and then finds an empty
    // path and removes nothing.
    dir_ = made;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Returns void because ASSERT_TRUE leaves the function with a bare return.
  void load(hostemu::HostEmulator& host) {
    std::string error;
    ASSERT_TRUE(host.load(plugin_path(), &error)) << error;
  }

  // A clip of MP3 audio only: a tone of `frames` sample frames, `per_tag` MP3 frames a tag.
  static mux::QdxWriter audio_clip(uint32_t rate, uint32_t channels, uint32_t frames,
                                   double meta_duration, uint32_t per_tag = 2) {
    mux::QdxWriter w;
    // A duration of zero or less writes no metadata tag at all, which is how a test gets a clip
    // whose length must come from elsewhere.
    if (meta_duration > 0) w.script(0, mux::OnMetaData().duration(meta_duration).payload());
    ToneSpec tone;
    tone.sample_rate = rate;
    tone.channels = channels;
    tone.frames = frames;
    const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), rate, channels);
    mux::write_mp3_tags(w, mp3, per_tag);
    w.finish();
    return w;
  }

  std::filesystem::path dir_;
};

TEST_F(PluginTest, AudioClipThroughTheHostSequence) {
  const std::string file = path("tone.qdx");
  audio_clip(44100, 2, 44100, 1.0).write_file(file);

  hostemu::HostEmulator host;
  load(host);
  ASSERT_EQ(host.open(file), 0);
  FileInfoRecord rec;
  // The fill pattern shows which fields info leaves alone: an untouched byte still reads 0xA5 and
  // an untouched 32-bit field 0xA5A5A5A5. A zeroed record could not tell "not written" from
  // "written as 0".
  std::memset(&rec, 0xA5, sizeof rec);
  ASSERT_EQ(host.info(&rec), 0);
  // The unary plus makes a temporary from the field, so the macro binds its reference to that and
  // not to the record. It also promotes small integer types to int, which print as numbers.
  EXPECT_EQ(+rec.has_video, 0xA5) << "no video fields for an audio-only clip";
  EXPECT_EQ(+rec.rate, int32_t(0xA5A5A5A5));
  EXPECT_EQ(+rec.has_audio, 1);
  EXPECT_EQ(+rec.audio_channels, 2);
  EXPECT_EQ(+rec.audio_sample_rate, 44100.0f);
  EXPECT_EQ(+rec.audio_sample_kind, 12);
  // The metadata gives 1.0 second, at 44100 frames a second.
  EXPECT_EQ(+rec.audio_frames, 44100);
  EXPECT_EQ(+rec.const_c2, 1);
  EXPECT_EQ(+rec.private_data, host.object());

  // The marker lies outside the usual -1 to 1 sample range. None left in the right buffer means
  // that all 4096 places were written, while the left one is checked for sound that is not mere
  // silence.
  std::vector<float> left(4096, -9.0f);
  std::vector<float> right(4096, -9.0f);
  float* buffers[2] = {left.data(), right.data()};
  ASSERT_EQ(host.audio(0, 4096, buffers), 0);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](float v) { return v != 0.0f; }));
  EXPECT_EQ(std::count(right.begin(), right.end(), -9.0f), 0);

  EXPECT_EQ(host.quiet(), 0);
  EXPECT_TRUE(host.suites_held().empty());
  EXPECT_EQ(host.reopen(), 0);
  // Position 4096 is where the first request ended, so this continues the stream across the
  // reopen.
  EXPECT_EQ(host.audio(4096, 4096, buffers), 0) << "audio continues after quiet and reopen";
  EXPECT_EQ(host.close(), 0);
  EXPECT_EQ(host.memory_blocks_held(), 0u) << "close gives the audio input block back";
  EXPECT_TRUE(host.suites_held().empty());
  host.unload();

  std::vector<int32_t> selectors;
  for (const hostemu::CallLog& c : host.calls()) selectors.push_back(c.selector);
  // The order matters as much as the values. After the opening 0, 14, 14 the list follows the
  // calls above: open 39, info 37, audio 25, quiet 8, reopen 39, audio 25, close 9, unload 1. A
  // new host call in this test needs its selector added here.
  EXPECT_EQ(selectors, (std::vector<int32_t>{0, 14, 14, 39, 37, 25, 8, 39, 25, 9, 1}));
  EXPECT_TRUE(host.alerts().empty());
}

TEST_F(PluginTest, WithoutSuiteServiceAudioStillWorks) {
  // The suites are for frames and the time base; audio needs only the memory service.
  const std::string file = path("tone.qdx");
  // 8192 / 44100 seconds is exactly the length of the tone, so metadata and samples agree.
  audio_clip(44100, 1, 8192, 8192.0 / 44100).write_file(file);
  hostemu::HostOptions options;
  options.suite_service = false;
  hostemu::HostEmulator host(options);
  load(host);
  ASSERT_EQ(host.open(file), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(host.info(&rec), 0);
  std::vector<float> mono(1024);
  float* buffers[1] = {mono.data()};
  EXPECT_EQ(host.audio(0, 1024, buffers), 0);
  EXPECT_EQ(host.close(), 0);
  EXPECT_EQ(host.memory_blocks_held(), 0u);
}

TEST_F(PluginTest, AudioLengthWithoutMetadataComesFromTheTimestamps) {
  const std::string file = path("mono.qdx");
  // The duration 0.0 leaves the metadata out, and one MP3 frame per tag gives the timestamps their
  // finest spacing.
  mux::QdxWriter w = audio_clip(22050, 1, 22050, 0.0, 1);
  w.write_file(file);
  uint32_t first = UINT32_MAX;
  uint32_t last = 0;
  for (const mux::TagLayout& t : w.layout()) {
    if (t.type != mux::kTagAudio) continue;
    first = std::min(first, t.timestamp);
    last = std::max(last, t.timestamp);
  }
  // Equal timestamps would make the expected length zero and the comparison below meaningless.
  ASSERT_GT(last, first);

  hostemu::HostEmulator host;
  load(host);
  ASSERT_EQ(host.open(file), 0);
  FileInfoRecord rec{};
  ASSERT_EQ(host.info(&rec), 0);
  EXPECT_EQ(+rec.audio_channels, 1);
  EXPECT_EQ(+rec.audio_sample_rate, 22050.0f);
  // The length is the span between the first and last audio timestamps, without the playing time
  // of the last tag itself. A span of 500 ms would give 22050 * 0.5 = 11025 frames. The cast drops
  // any fraction.
  EXPECT_EQ(+rec.audio_frames, static_cast<int64_t>(22050.0 * ((last - first) / 1000.0)));
}

// Every prefix of a clip with metadata, a skipped tag, audio and a foreign video key frame:
// the plug-in answers one of its codes, raises no alert and leaves nothing behind.
TEST_F(PluginTest, EveryTruncationAnswersAndCleansUp) {
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().width(64).height(48).duration(0.2).framerate(25).payload());
  w.tag(mux::kTagSkipped, 0, std::vector<uint8_t>{1, 2, 3});
  ToneSpec tone;
  tone.frames = 4000;
  const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), 44100, 2, 32);
  mux::write_mp3_tags(w, mp3, 1);
  // An audio tag with an empty body comes last, so the longest prefixes also hold a tag that
  // carries no sound data.
  w.tag(mux::kTagAudio, 100, std::vector<uint8_t>{});
  w.finish();
  const std::vector<uint8_t> whole = w.bytes();

  hostemu::HostEmulator host;
  load(host);
  const std::set<int32_t> allowed = {0, 2, 6, 30};
  const std::string file = path("cut.qdx");
  // Starts with an empty file and ends with the whole clip, both included.
  for (size_t n = 0; n <= whole.size(); ++n) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(n));
    }
    const int32_t open = host.open(file);
    // A refused open must answer 2 and leave no object, so there is nothing to close.
    if (open != 0) {
      EXPECT_EQ(open, 2) << "length " << n;
      EXPECT_EQ(host.object(), nullptr);
      continue;
    }
    FileInfoRecord rec{};
    const int32_t info = host.info(&rec);
    EXPECT_TRUE(allowed.count(info) != 0) << "length " << n << " info " << info;
    if (info == 0 && rec.has_audio == 1) {
      std::vector<float> a(512);
      std::vector<float> b(512);
      float* buffers[2] = {a.data(), b.data()};
      // The answer is not checked, because a cut clip may fail here. The request is made so that
      // close has an audio block to give back.
      host.audio(0, 512, buffers);
    }
    EXPECT_EQ(host.close(), 0);
    EXPECT_EQ(host.memory_blocks_held(), 0u) << "length " << n;
  }
  EXPECT_TRUE(host.alerts().empty());
}

// A path as one word of the system's command line.
std::string shell_word(const std::string& path) {
#if defined(_WIN32)
  return "\"" + path + "\"";
#else
  // Within single quotes a POSIX shell expands nothing, so spaces and dollar signs in a path
  // arrive unchanged.
  return "'" + path + "'";
#endif
}

// Runs the qdx tool through the system's shell; answers its exit status and standard output.
int run_tool(const std::string& args, std::string* out) {
#if defined(_WIN32)
  std::string tool = QDX_TOOL;
  std::replace(tool.begin(), tool.end(), '/', '\\');
  // The command processor takes the whole line inside one more pair of quotes.
  const std::string cmd =
      "\"" + shell_word(tool) + " --plugin " + shell_word(plugin_path()) + " " + args + " 2>NUL\"";
  std::FILE* p = ::_popen(cmd.c_str(), "rb");
#else
  const std::string cmd = std::string(QDX_TOOL) + " --plugin " + shell_word(plugin_path()) + " " +
                          args + " 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
#endif
  // -1 means that no exit status could be had: here because the pipe did not start, below because
  // the tool did not exit normally.
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
#if defined(_WIN32)
  return ::_pclose(p);
#else
  const int status = ::pclose(p);
  // pclose answers a wait status, not the exit code, so the code has to be extracted, and that is
  // valid only after a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST_F(PluginTest, InfoJsonHasExactlyTheKeys) {
  const std::string file = path("tone.qdx");
  audio_clip(44100, 1, 11025, 0.25).write_file(file);
  std::string out;
  ASSERT_EQ(run_tool("info --json " + shell_word(file), &out), 0);
  const nlohmann::json j = nlohmann::json::parse(out);
  // The library's default object keeps its keys sorted, so the expected list has to be
  // alphabetical.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // No "preferred_size": the clip has no video. "clip" is the named view beside the record.
  EXPECT_EQ(keys, (std::vector<std::string>{"alerts", "clip", "info", "info_result", "open",
                                            "open_result", "record", "ticks_per_second"}));
  EXPECT_EQ(j["open"], 0);
  EXPECT_EQ(j["info"], 0);
  EXPECT_EQ(j["ticks_per_second"], hostemu::kTicksPerSecond);
  // The whole object is compared, so an extra field fails the test just as a missing one does. The
  // frame count is 0.25 * 44100 = 11025.
  const nlohmann::json expected_record = {{"has_audio", 1},
                                          {"audio_channels", 1},
                                          {"audio_sample_rate", 44100.0},
                                          {"audio_sample_kind", 12},
                                          {"audio_frames", 11025}};
  EXPECT_EQ(j["record"], expected_record);

  struct Case {
    const char* name;
    std::string file;
    std::vector<uint8_t> bytes;
  };
  const Case errors[] = {{"missing", path("missing.qdx"), {}},
                         {"foreign", path("foreign.qdx"), {'n', 'o', 't', ' ', 'q', 'd', 'x'}}};
  for (const Case& c : errors) {
    SCOPED_TRACE(c.name);
    // The "missing" case has no bytes, so its file is never created.
    if (!c.bytes.empty()) {
      std::ofstream f(c.file, std::ios::binary);
      f.write(reinterpret_cast<const char*>(c.bytes.data()),
              static_cast<std::streamsize>(c.bytes.size()));
    }
    // A fresh string per case, since run_tool appends to what it is given.
    std::string o;
    // A failed open gives exit status 1, yet the tool still prints complete JSON carrying the
    // code.
    EXPECT_EQ(run_tool("info --json " + shell_word(c.file), &o), 1);
    EXPECT_EQ(nlohmann::json::parse(o)["open"], 2);
  }
}

}  // namespace
}  // namespace qdx
