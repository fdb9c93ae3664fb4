// Damaged clips through the whole plug-in: bytes of a small clip with video, audio and metadata
// overwritten at random (seeded, the seed is printed). Every request answers one of its codes,
// no alert is raised and nothing is left behind after close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/mp3_encoder.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "synth/tone.h"
#include "vp6enc/writer.h"
#include "tests/support/plugin.h"

namespace qdx {
namespace {

// One small clip is built in memory, then damaged afresh from the original bytes in round after
// round and sent through open, info, audio, frame, quiet, reopen and close. A single host object
// serves all rounds, so anything left over from one clip would show up in the next. The random
// generator is seeded once, so a replay must run the rounds from the start to reach the same
// damage.
std::vector<uint8_t> clip() {
  Vp6Writer writer;
  FrameDesc frame;
  frame.header.key = true;
  frame.header.quantizer = 30;
  frame.header.mb_cols = 2;
  frame.header.mb_rows = 2;
  frame.macroblocks.resize(4);
  frame.macroblocks[0].blocks[0].coeffs[0] = 40;
  frame.macroblocks[3].blocks[4].coeffs[1] = -12;
  std::vector<uint8_t> key;
  EXPECT_EQ(vp6enc_write_frame(writer, frame, key), 0);

  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().width(32).height(32).duration(0.3).framerate(10).payload());
  ToneSpec tone;
  tone.frames = 6000;
  const mux::Mp3Stream mp3 = mux::encode_mp3(make_tone(tone), 22050, 1, 32);
  const std::vector<std::vector<uint8_t>> tags = mux::pack_frames(mp3, 1);
  const uint8_t sound = mux::mp3_sound_byte(22050, 1);
  // Runs until the audio tags are used up, but at least three times, so three video tags exist
  // even if the tone packs into fewer.
  for (size_t i = 0; i < tags.size() || i < 3; ++i) {
    const uint32_t ts = static_cast<uint32_t>(i * 100);
    if (i < 3) w.video_vp6_alpha(ts, true, key, key);
    if (i < tags.size()) w.audio(ts, sound, tags[i]);
  }
  w.finish();
  return w.bytes();
}

TEST(Hostile, DamagedClipsAnswerCodesAndCleanUp) {
  const std::vector<uint8_t> original = clip();
  // A new seed each run; QDX_HOSTILE_SEED replays one.
  const char* replay = std::getenv("QDX_HOSTILE_SEED");
  // The replay value is read as decimal, matching the form printed below.
  const uint32_t seed = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                                          : std::random_device{}();
  std::fprintf(stderr, "seed %u\n", seed);
  std::mt19937 rng(seed);
  const std::string file =
      (std::filesystem::temp_directory_path() / ("qdx-hostile-" + std::to_string(seed))).string();

  hostemu::HostEmulator host;
  ASSERT_TRUE(test::load_plugin(host));
  // These are the accepted answers per request kind. A damaged clip may fail in several ways, so
  // the checks ask for a known code and not for a particular one.
  const std::set<int32_t> info_codes = {0, 2, 6, 30};
  const std::set<int32_t> audio_codes = {0, 1, 3, 4, 11, 38};
  const std::set<int32_t> frame_codes = {0, 3, 5};

  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = original;
    if (round == 0) {
      // The undamaged clip first: it must carry both streams, or the rounds prove little.
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      ASSERT_EQ(host.open(file), 0);
      FileInfoRecord rec{};
      ASSERT_EQ(host.info(&rec), 0);
      ASSERT_EQ(rec.has_video + rec.has_audio, 2);
      // Round 0 goes on to damage and open the same file like the others, so the intact clip has
      // to be closed first.
      ASSERT_EQ(host.close(), 0);
    }
    // Gives 1 to 8 edits. Two of them may hit the same byte.
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // For a clip of 1000 bytes the remainder is 0 to 990, so positions run from 9 to 999.
      const size_t at = 9 + rng() % (bytes.size() - 9);  // keep the header: reach the tags
      // About one edit in three writes 0xFF, which pushes size and count bytes to their maximum
      // more often than even chance would.
      bytes[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    {
      // The inner scope closes the stream, so the bytes are flushed before the host opens the
      // file.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    if (host.open(file) != 0) continue;
    FileInfoRecord rec{};
    const int32_t info = host.info(&rec);
    EXPECT_TRUE(info_codes.count(info)) << info;
    const int32_t channels = rec.audio_channels;
    if (info == 0 && rec.has_audio == 1 && channels > 0) {
      // One buffer per reported channel, as a host offers them (at most 6 are written).
      std::vector<std::vector<float>> samples(static_cast<size_t>(std::min(channels, 6)),
                                              std::vector<float>(700));
      std::vector<float*> buffers;
      buffers.reserve(samples.size());
      for (auto& b : samples) buffers.push_back(b.data());
      // Three back-to-back requests of 700 frames, so the later ones depend on the reading state
      // left by the earlier.
      for (int64_t pos : {0, 700, 1400}) {
        const int32_t r = host.audio(pos, 700, buffers.data());
        EXPECT_TRUE(audio_codes.count(r)) << r;
      }
    }
    if (info == 0 && rec.has_video == 1) {
      const VtPixFrame* frame = nullptr;
      // The last time, 100 seconds, lies far past the 0.3 second clip. Multiplying before dividing
      // keeps the tick value from losing its fraction early.
      for (int64_t ms : {0, 100, 250, 100000}) {
        const int32_t r = host.frame(ms * hostemu::kTicksPerSecond / 1000, &frame);
        EXPECT_TRUE(frame_codes.count(r)) << r;
      }
    }
    host.quiet();
    host.reopen();
    // Close is called only while the host still holds an object after the reopen.
    if (host.object() != nullptr) {
      EXPECT_EQ(host.close(), 0);
    }
    EXPECT_EQ(host.memory_blocks_held(), 0u);
    EXPECT_TRUE(host.suites_held().empty());
  }
  // Checked once at the end, since the same host collected the alerts of all rounds.
  EXPECT_TRUE(host.alerts().empty());
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qdx
