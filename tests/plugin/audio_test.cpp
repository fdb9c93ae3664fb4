// Audio through the built plug-in and the host emulator (selectors 39, 37, 25, 8, 9): the float
// samples against libmpg123's own decoding of the same MP3 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "hostemu/host_emulator.h"
#include "tests/importer/audio_fixture.h"

namespace qdx::test {
namespace {

constexpr float kCanary = -7.25f;

::testing::AssertionResult same_samples(const std::vector<float>& got,
                                        const std::vector<float>& want, size_t count) {
  if (got.size() < count || want.size() < count) {
    return ::testing::AssertionFailure()
           << "sizes " << got.size() << " / " << want.size() << ", compared " << count;
  }
  for (size_t i = 0; i < count; ++i) {
    // Bit for bit on purpose: a sign of zero or a NaN payload that differs is a fault here.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << got[i] << " instead of " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// A clip opened and described through the plug-in.
struct Session {
  explicit Session(const ClipSpec& params, hostemu::HostOptions options = {})
      : clip(make_clip(params)), file("clip.qdx", clip.file), host(options) {
    std::string error;
    loaded = host.load(plugin_path(), &error);
    if (!loaded) {
      ADD_FAILURE() << "plug-in: " << error;
      return;
    }
    open_result = host.open(file.path());
    info_result = host.info(&record);
  }

  // Requests [position, position + count) and answers the frames interleaved.
  int32_t request(int64_t position, int32_t count, std::vector<float>& interleaved,
                  int channels_offered = 0) {
    const int offered = channels_offered != 0 ? channels_offered : int(clip.channels);
    std::vector<std::vector<float>> buffers(offered, std::vector<float>(size_t(count), kCanary));
    std::vector<float*> pointers;
    pointers.reserve(buffers.size());
    for (auto& b : buffers) pointers.push_back(b.data());
    const int32_t answer = host.audio(position, count, pointers.data());
    last_buffers = buffers;
    for (int32_t f = 0; f < count; ++f) {
      for (uint32_t c = 0; c < clip.channels; ++c) interleaved.push_back(buffers[c][size_t(f)]);
    }
    return answer;
  }

  std::vector<float> read_all(int32_t chunk) {
    std::vector<float> out;
    for (int64_t p = 0; p < record.audio_frames;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(chunk, record.audio_frames - p));
      const int32_t answer = request(p, n, out);
      if (answer != 0) {
        ADD_FAILURE() << "request at " << p << " answered " << answer;
        break;
      }
      p += n;
    }
    return out;
  }

  Clip clip;
  TempFile file;
  hostemu::HostEmulator host;
  bool loaded = false;
  int32_t open_result = -1;
  int32_t info_result = -1;
  FileInfoRecord record{};
  std::vector<std::vector<float>> last_buffers;
};

struct StreamCase {
  uint32_t rate;
  uint32_t channels;
  uint32_t per_tag;
  uint32_t kbps;
  int32_t chunk;
};

class PluginAudio : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PluginAudio, DeliversTheSamplesLibmpg123Decodes) {
  const StreamCase& c = GetParam();
  ClipSpec params;
  params.sample_rate = c.rate;
  params.channels = c.channels;
  params.frames = c.rate / 2;
  params.per_tag = c.per_tag;
  params.kbps = c.kbps;
  Session s(params);
  ASSERT_TRUE(s.loaded);
  ASSERT_EQ(s.open_result, 0);
  ASSERT_EQ(s.info_result, 0);
  ASSERT_EQ(int{s.record.has_audio}, 1);
  EXPECT_EQ(int32_t{s.record.audio_channels}, int32_t(c.channels));
  EXPECT_EQ(float{s.record.audio_sample_rate}, float(c.rate));
  const auto decoded = int64_t(s.clip.reference.size() / c.channels);
  ASSERT_GT(decoded, 0);
  ASSERT_EQ(int64_t{s.record.audio_frames}, decoded);

  const std::vector<float> got = s.read_all(c.chunk);
  EXPECT_TRUE(same_samples(got, s.clip.reference, s.clip.reference.size()));
  s.host.close();
  EXPECT_EQ(s.host.memory_blocks_held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PluginAudio,
    ::testing::Values(StreamCase{44100, 2, 1, 128, 4096},  // one MP3 frame per tag
                      StreamCase{44100, 1, 3, 128, 1000},  // requests across tags and blocks
                      StreamCase{22050, 2, 2, 64, 333},    // MPEG-2 half-length frames
                      StreamCase{22050, 1, 1, 32, 4096},
                      StreamCase{44100, 2, 7, 128, 50000},  // one request larger than a block
                      StreamCase{44100, 2, 1, 320,
                                 1},  // frame-sized requests; 1024-byte probe too short
                      StreamCase{22050, 1, 4, 160, 9000}));

TEST(PluginAudio, SilencePastTheDecodedAudio) {
  ClipSpec params;
  params.frames = 20000;
  params.duration_pad = 0.25;  // the reported length runs 11025 frames past the MP3 data
  Session s(params);
  ASSERT_EQ(s.info_result, 0);
  const size_t decoded = s.clip.reference.size() / 2;
  ASSERT_GE(int64_t{s.record.audio_frames}, int64_t(decoded + 11000));

  const std::vector<float> got = s.read_all(4096);
  ASSERT_EQ(got.size(), size_t(s.record.audio_frames) * 2);
  EXPECT_TRUE(same_samples(got, s.clip.reference, s.clip.reference.size()));
  std::vector<float> zeros(got.size() - s.clip.reference.size(), 0.0f);
  EXPECT_TRUE(same_samples(
      std::vector<float>(got.begin() + std::ptrdiff_t(s.clip.reference.size()), got.end()), zeros,
      zeros.size()));

  // A request that passes the reported length: zeros from the end on, answer 0. In sequential
  // mode it continues where the last request stopped, which is the end here.
  std::vector<float> tail;
  EXPECT_EQ(s.request(12345, 100, tail), 0);
  EXPECT_EQ(tail, std::vector<float>(200, 0.0f));
}

TEST(PluginAudio, NoGapAfterQuietAndReopen) {
  ClipSpec params;
  params.frames = 30000;
  params.per_tag = 2;
  Session s(params);
  ASSERT_EQ(s.info_result, 0);
  std::vector<float> got;
  ASSERT_EQ(s.request(0, 7000, got), 0);
  ASSERT_EQ(s.host.quiet(), 0);
  ASSERT_EQ(s.host.reopen(), 0);
  const auto rest = static_cast<int32_t>(s.record.audio_frames - 7000);
  ASSERT_EQ(s.request(7000, rest, got), 0);
  EXPECT_TRUE(same_samples(got, s.clip.reference, s.clip.reference.size()));
}

TEST(PluginAudio, RequestAtZeroAgain) {
  ClipSpec params;
  params.frames = 30000;
  Session s(params);
  ASSERT_EQ(s.info_result, 0);
  // Within the first block, a request at 0 is served again from the block.
  std::vector<float> first, again;
  ASSERT_EQ(s.request(0, 500, first), 0);
  ASSERT_EQ(s.request(0, 500, again), 0);
  EXPECT_EQ(first, again);
  // Past the first block, position 0 starts the audio over from the first MP3 payload.
  std::vector<float> more;
  ASSERT_EQ(s.request(500, 4000, more), 0);  // block now holds frames 3456..4607
  std::vector<float> restarted;
  ASSERT_EQ(s.request(0, 100, restarted), 0);
  EXPECT_TRUE(same_samples(restarted, s.clip.reference, 100 * 2));
  // And the requests after it go on from there.
  std::vector<float> next;
  ASSERT_EQ(s.request(100, 5000, next), 0);
  const std::vector<float> want(s.clip.reference.begin() + 100 * 2,
                                s.clip.reference.begin() + (100 + 5000) * 2);
  EXPECT_TRUE(same_samples(next, want, want.size()));
}

// A host that plays the clip twice in one open hears the same audio both times, whatever the
// request size, also after the silence past the end.
TEST(PluginAudio, PlayedTwiceInOneOpen) {
  ClipSpec params;
  params.frames = 20000;
  params.per_tag = 3;
  params.duration_pad = 0.1;
  for (const int32_t chunk : {1000, 4096, 50000}) {
    Session s(params);
    ASSERT_EQ(s.info_result, 0);
    const std::vector<float> first = s.read_all(chunk);
    const std::vector<float> second = s.read_all(chunk);
    ASSERT_EQ(second.size(), first.size()) << chunk;
    EXPECT_TRUE(same_samples(first, s.clip.reference, s.clip.reference.size())) << chunk;
    EXPECT_TRUE(same_samples(second, first, first.size())) << chunk;
  }
}

TEST(PluginAudio, StereoWithSixBuffersWritesTwo) {
  ClipSpec params;
  params.frames = 5000;
  Session s(params);
  ASSERT_EQ(s.info_result, 0);
  std::vector<float> got;
  ASSERT_EQ(s.request(0, 64, got, 6), 0);
  ASSERT_EQ(s.last_buffers.size(), 6u);
  EXPECT_NE(s.last_buffers[0], std::vector<float>(64, kCanary));
  EXPECT_NE(s.last_buffers[1], std::vector<float>(64, kCanary));
  for (int c = 2; c < 6; ++c) EXPECT_EQ(s.last_buffers[size_t(c)], std::vector<float>(64, kCanary));
}

// Requests that cannot be served answer a code and leave the buffers alone.
TEST(PluginAudio, RefusedRequestsWriteNothing) {
  ClipSpec params;
  params.frames = 5000;
  Session s(params);
  ASSERT_EQ(s.info_result, 0);
  std::vector<float> buffer(16, kCanary);
  float* two[2] = {buffer.data(), buffer.data() + 8};
  EXPECT_EQ(s.host.audio(0, -1, two), 3);
  EXPECT_EQ(s.host.audio(0, INT32_MIN, two), 3);
  EXPECT_EQ(s.host.audio(0, 8, nullptr), 3);
  float* missing[2] = {buffer.data(), nullptr};
  EXPECT_EQ(s.host.audio(0, 8, missing), 3);
  EXPECT_EQ(buffer, std::vector<float>(16, kCanary));

  // Before file information the object knows no audio.
  hostemu::HostEmulator fresh;
  std::string error;
  ASSERT_TRUE(fresh.load(plugin_path(), &error)) << error;
  ASSERT_EQ(fresh.open(s.file.path()), 0);
  EXPECT_EQ(fresh.audio(0, 8, two), 1);
  EXPECT_EQ(fresh.audio(0, -5, two), 1);
  EXPECT_EQ(buffer, std::vector<float>(16, kCanary));
}

TEST(PluginAudio, HostBlockNotMadeAnswers4) {
  ClipSpec params;
  params.frames = 5000;
  hostemu::HostOptions options;
  options.allocation_limit = 0;
  Session s(params, options);
  ASSERT_EQ(s.info_result, 0);
  std::vector<float> got;
  EXPECT_EQ(s.request(0, 100, got), 4);
}

TEST(PluginAudio, UndecodableMp3ReportsNoAudio) {
  // Tags marked MP3 whose bytes never sync: every probe size fails, the file has no audio.
  mux::QdxWriter w;
  std::vector<uint8_t> junk(700);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11) & 0x7F;
  for (uint32_t t = 0; t < 12; ++t) w.audio(t * 26, mux::mp3_sound_byte(44100, 2), junk);
  w.finish();
  TempFile file("junk.qdx", w.bytes());
  hostemu::HostEmulator host;
  std::string error;
  ASSERT_TRUE(host.load(plugin_path(), &error)) << error;
  ASSERT_EQ(host.open(file.path()), 0);
  FileInfoRecord record{};
  EXPECT_EQ(host.info(&record), 6);
  EXPECT_EQ(int{record.has_audio}, 0);
}

}  // namespace
}  // namespace qdx::test
