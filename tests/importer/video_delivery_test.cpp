// Video frames through the built plug-in and the host emulator (selector 47): each picture checked
// against decoding the same packets directly, which index entry a host time selects, and which
// entries a request decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "output/surface.h"
#include "tests/importer/audio_fixture.h"
#include "tests/importer/importer_fixture.h"
#include "tests/importer/session_fixture.h"
#include "vp6/vp6.h"

namespace qdx::test {
namespace {

constexpr int32_t kW = kClipWidth;
constexpr int32_t kH = kClipHeight;

std::vector<uint32_t> steady(size_t n) {
  std::vector<uint32_t> ts;
  for (size_t i = 0; i < n; ++i) ts.push_back(uint32_t(i * 40));
  return ts;
}

using Picture = std::vector<uint32_t>;  // kW x kH pixels, top row first

struct DecoderDeleter {
  void operator()(Vp6Instance* p) const { vp6_destroy(p); }
};
using Decoder = std::unique_ptr<Vp6Instance, DecoderDeleter>;

// The picture of packet k when decoded from packet `from` (a key frame) on, with the colour and
// alpha decoders at fixed postprocessing levels.
Picture reference(const std::vector<Packet>& packets, size_t from, size_t k, int32_t colour_level,
                  int32_t alpha_level) {
  Decoder colour(vp6_create());
  Decoder alpha(vp6_create());
  vp6_set_postproc(colour.get(), colour_level + 1, 0);
  vp6_set_postproc(alpha.get(), alpha_level + 1, 0);
  Picture pic(size_t(kW) * kH, 0);
  OutputSurface surface{
      kOutputFormatBgra32, kW, kH, 0, 4 * kW, reinterpret_cast<uint8_t*>(pic.data())};
  for (size_t j = from; j <= k; ++j) {
    const Packet& p = packets[j];
    OutputSurface* target = j == k ? &surface : nullptr;
    if (!p.alpha.empty()) {
      EXPECT_EQ(vp6_decode(alpha.get(), p.alpha.data(), uint32_t(p.alpha.size())), 0);
      EXPECT_EQ(vp6_get_frame(alpha.get(), nullptr, kW, kH, 0, nullptr), 0);
      vp6_link_alpha(colour.get(), alpha.get());
      // The colour decoder is handed the rest of the payload, alpha frame included.
      std::vector<uint8_t> rest = p.colour;
      rest.insert(rest.end(), p.alpha.begin(), p.alpha.end());
      EXPECT_EQ(vp6_decode(colour.get(), rest.data(), uint32_t(rest.size())), 0);
    } else {
      EXPECT_EQ(vp6_decode(colour.get(), p.colour.data(), uint32_t(p.colour.size())), 0);
    }
    EXPECT_EQ(vp6_get_frame(colour.get(), target, kW, kH, 0, nullptr), 0);
  }
  return pic;
}

Picture host_picture(const VtPixFrame& f) {
  Picture pic;
  for (int32_t y = 0; y < f.height; ++y) pic.insert(pic.end(), f.row(y), f.row(y) + f.width);
  return pic;
}

// The pictures of every packet, decoded without postprocessing. The plug-in's decoders choose
// their level by their own timing, and every level above 0 adds noise from a process-wide
// generator, so a host picture is identified as the reference it lies nearest to; the distance
// to that one must stay small.
class References {
 public:
  explicit References(const std::vector<Packet>& packets) {
    for (size_t k = 0; k < packets.size(); ++k) {
      size_t from = k;
      while (from > 0 && !packets[from].key) --from;
      pictures_.push_back(reference(packets, from, k, 0, 0));
    }
  }

  ::testing::AssertionResult is(const VtPixFrame* frame, size_t k) const {
    if (frame == nullptr) return ::testing::AssertionFailure() << "no host frame";
    if (frame->width != kW || frame->height != kH || frame->row_pixels != 64) {
      return ::testing::AssertionFailure() << "host frame " << frame->width << "x" << frame->height;
    }
    const Picture got = host_picture(*frame);
    size_t best = 0;
    double best_error = 1e30;
    for (size_t j = 0; j < pictures_.size(); ++j) {
      const double e = hosted::mean_error(got, pictures_[j]);
      if (e < best_error) {
        best_error = e;
        best = j;
      }
    }
    if (best != k || best_error > kMaxMeanError) {
      return ::testing::AssertionFailure()
             << "the picture is nearest to frame " << best << " (mean error " << best_error
             << "), wanted " << k << " (mean error " << hosted::mean_error(got, pictures_[k])
             << ")";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr double kMaxMeanError = 4.0;  // postprocessing and noise, not another picture
  std::vector<Picture> pictures_;
};

int64_t ticks_of_ms(int64_t ms) { return ms * (hostemu::kTicksPerSecond / 1000); }

struct VideoSession {
  VideoSession(const std::vector<Packet>& packets, const std::vector<uint32_t>& timestamps)
      : file("video.qdx", qdx_bytes(packets, timestamps)) {
    std::string error;
    loaded = host.load(plugin_path(), &error);
    EXPECT_TRUE(loaded) << error;
    EXPECT_EQ(host.open(file.path()), 0);
    FileInfoRecord record{};
    info = host.info(&record);
  }
  TempFile file;
  hostemu::HostEmulator host;
  bool loaded = false;
  int32_t info = -1;
};

TEST(VideoDelivery, SequentialAndRandomAccessGiveTheDecodedPictures) {
  const std::vector<Packet> packets = encode_packets(30, 10, false);
  ASSERT_TRUE(packets[0].key && packets[10].key && !packets[11].key);
  const References refs(packets);
  VideoSession s(packets, steady(packets.size()));
  ASSERT_EQ(s.info, 0);
  const VtPixFrame* frame = nullptr;
  for (size_t k = 0; k < 13; ++k) {
    ASSERT_EQ(s.host.frame(ticks_of_ms(int64_t(k) * 40), &frame), 0) << k;
    EXPECT_TRUE(refs.is(frame, k));
  }
  // Back to the start, forward past a key frame, the same frame twice, past the end.
  for (size_t k : {0u, 25u, 26u, 26u, 19u, 3u}) {
    ASSERT_EQ(s.host.frame(ticks_of_ms(int64_t(k) * 40), &frame), 0) << k;
    EXPECT_TRUE(refs.is(frame, k));
  }
  ASSERT_EQ(s.host.frame(ticks_of_ms(100000), &frame), 0);
  EXPECT_TRUE(refs.is(frame, 29));
}

TEST(VideoDelivery, NearestEntryWithVariableSpacing) {
  // Eleven key frames over 400 ms, so the measured rate stays 25 fps.
  const std::vector<uint32_t> ts = {0, 60, 120, 180, 200, 210, 220, 300, 340, 370, 400};
  const std::vector<Packet> packets = encode_packets(int32_t(ts.size()), 1, false);
  const References refs(packets);
  VideoSession s(packets, ts);
  ASSERT_EQ(s.info, 0);
  const struct {
    int64_t ms;
    size_t want;
  } cases[] = {
      {90, 1},     // backward search, midpoint: the earlier entry
      {100, 2},    // backward search, nearer the later one
      {120, 2},    // exact
      {250, 6},    // forward search, nearer the earlier one
      {260, 7},    // forward search, midpoint: the later entry
      {355, 9},    // forward, midpoint
      {5000, 10},  // past the end
      {-40, 0},    // before the start
  };
  for (const auto& c : cases) {
    const VtPixFrame* frame = nullptr;
    ASSERT_EQ(s.host.frame(ticks_of_ms(c.ms), &frame), 0) << c.ms;
    EXPECT_TRUE(refs.is(frame, c.want)) << "at " << c.ms << " ms";
  }
}

TEST(VideoDelivery, AlphaPlaneComesWithThePicture) {
  const std::vector<Packet> packets = encode_packets(4, 10, true);
  const References refs(packets);
  VideoSession s(packets, steady(packets.size()));
  ASSERT_EQ(s.info, 0);
  const VtPixFrame* frame = nullptr;
  for (size_t k : {0u, 1u, 3u}) {
    ASSERT_EQ(s.host.frame(ticks_of_ms(int64_t(k) * 40), &frame), 0) << k;
    EXPECT_TRUE(refs.is(frame, k));
  }
  bool varied_alpha = false;
  for (uint32_t px : host_picture(*frame)) varied_alpha |= (px >> 24) != 0xFF;
  EXPECT_TRUE(varied_alpha);
}

TEST(VideoDelivery, RefusedRequests) {
  const std::vector<Packet> packets = encode_packets(3, 10, false);
  const VtPixFrame* frame = nullptr;
  {
    // Before file information there is no time base to turn ticks into frames.
    TempFile file("v.qdx", qdx_bytes(packets, steady(3)));
    hostemu::HostEmulator host;
    std::string error;
    ASSERT_TRUE(host.load(plugin_path(), &error)) << error;
    ASSERT_EQ(host.open(file.path()), 0);
    EXPECT_EQ(host.frame(0, &frame), 5);
  }
  {
    // A file without video has an empty index: no entry to deliver.
    ClipSpec audio_only;
    audio_only.frames = 3000;
    TempFile file("a.qdx", make_clip(audio_only).file);
    hostemu::HostEmulator host;
    std::string error;
    ASSERT_TRUE(host.load(plugin_path(), &error)) << error;
    ASSERT_EQ(host.open(file.path()), 0);
    FileInfoRecord record{};
    ASSERT_EQ(host.info(&record), 0);
    EXPECT_EQ(host.frame(0, &frame), 5);
    EXPECT_EQ(host.frame(ticks_of_ms(1000), &frame), 5);
  }
  VideoSession s(packets, steady(3));
  ASSERT_EQ(s.info, 0);
  EXPECT_EQ(s.host.frame(0, &frame, 0), 3);
  EXPECT_EQ(s.host.frame(0, &frame, -2), 3);
  // A later key frame whose alpha stream is smaller than the picture fails that frame. (The
  // size is probed on the first key frame's alpha stream, so it is the later one that shrinks.)
  const std::vector<Packet> mixed = {encode_packets(1, 10, true)[0],
                                     encode_packets(1, 10, true, 32, 32)[0]};
  VideoSession small(mixed, steady(2));
  ASSERT_EQ(small.info, 0);
  EXPECT_EQ(small.host.frame(ticks_of_ms(40), &frame), 5);
  EXPECT_EQ(small.host.frame(0, &frame), 0);
}

TEST(VideoDelivery, ShortPayloadsFailTheFrameOnly) {
  const std::vector<Packet> packets = encode_packets(4, 10, false);
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).payload());
  w.video_vp6(0, true, packets[0].colour);
  const uint8_t one_byte[1] = {mux::kVideoInterFrame | mux::kCodecVp6};
  w.tag(mux::kTagVideo, 40, one_byte);  // shorter than the two bytes before the VP6 frame
  w.video_vp6(80, true, packets[0].colour);
  w.finish();
  TempFile file("short.qdx", w.bytes());
  hostemu::HostEmulator host;
  std::string error;
  ASSERT_TRUE(host.load(plugin_path(), &error)) << error;
  ASSERT_EQ(host.open(file.path()), 0);
  FileInfoRecord record{};
  ASSERT_EQ(host.info(&record), 0);
  const VtPixFrame* frame = nullptr;
  EXPECT_EQ(host.frame(ticks_of_ms(40), &frame), 5);
  ASSERT_EQ(host.frame(ticks_of_ms(80), &frame), 0);
  EXPECT_TRUE(References({packets[0]}).is(frame, 0));

  // The same for an alpha payload too short for its alpha offset, and one pointing past its end.
  const std::vector<Packet> ap = encode_packets(1, 10, true);
  mux::QdxWriter wa;
  wa.video_vp6_alpha(0, true, ap[0].colour, ap[0].alpha);
  const uint8_t four[4] = {mux::kVideoInterFrame | mux::kCodecVp6Alpha, 0, 0, 0};
  wa.tag(mux::kTagVideo, 40, four);
  wa.video_vp6_alpha(80, true, ap[0].colour, ap[0].alpha, 0, 0xFFFFFF);
  wa.finish();
  TempFile afile("short-alpha.qdx", wa.bytes());
  hostemu::HostEmulator ahost;
  ASSERT_TRUE(ahost.load(plugin_path(), &error)) << error;
  ASSERT_EQ(ahost.open(afile.path()), 0);
  ASSERT_EQ(ahost.info(&record), 0);
  EXPECT_EQ(ahost.frame(ticks_of_ms(40), &frame), 5);
  EXPECT_EQ(ahost.frame(ticks_of_ms(80), &frame), 5);
  ASSERT_EQ(ahost.frame(0, &frame), 0);
  EXPECT_TRUE(References(ap).is(frame, 0));
}

}  // namespace
}  // namespace qdx::test

namespace qdx::hosted {
namespace {

int32_t frame_id(hostemu::HostEmulator& host, int64_t ticks) {
  const VtPixFrame* frame = nullptr;
  const int32_t r = host.frame(ticks, &frame);
  if (r != 0) return -100 - r;
  return frame != nullptr ? IdFrames::id_of(*frame) : -1;
}

// Whether a request decodes from the key frame, continues after the frame decoded last or hands
// that frame out again shows in its answer once the key frame's bytes on disk are destroyed:
// only a request that does not go back to the key frame still succeeds.
TEST(FrameDecodeRange, ContinuesAfterTheLastFrameAndOtherwiseStartsAtTheKeyFrame) {
  IdFrames frames;
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).payload());
  w.video_vp6(0, true, frames.frame(0, true));
  // Keeps the key frame out of the file's read window once the later frames have been read.
  w.tag(mux::kTagSkipped, 0, std::vector<uint8_t>(40000, 0));
  for (uint32_t i = 1; i < 8; ++i) w.video_vp6(i * 40, false, frames.frame(i, false));
  w.video_vp6(320, true, frames.frame(8, true));
  w.video_vp6(360, false, frames.frame(9, false));
  w.finish();
  const mux::TagLayout key = w.layout()[1];
  ASSERT_EQ(key.type, mux::kTagVideo);
  TempFile file("continue.qdx", w.bytes());
  Session s(file.path());
  ASSERT_EQ(s.info, 0);

  EXPECT_EQ(frame_id(s.host, ticks_of_ms(5 * 40)), 5);
  file.overwrite(key.payload + 2, std::vector<uint8_t>(key.payload_size - 2, 0));

  EXPECT_EQ(frame_id(s.host, ticks_of_ms(6 * 40)), 6) << "frame 6 right after 5 decodes only 6";
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(7 * 40)), 7);
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(7 * 40)), 7) << "the same frame again: not decoded again";
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(9 * 40)), 9) << "past the next key frame: from it";
  EXPECT_EQ(frame_id(s.host, ticks_of_ms(3 * 40)), -105) << "an earlier frame: from the key";
}

// 1200 frames at 25 fps: the first scan indexes 500, requests beyond extend the index.
TEST(FrameTimes, BeyondTheFirstBatchAndAtTheExtremes) {
  IdFrames frames;
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).payload());
  for (uint32_t i = 0; i < 1200; ++i) {
    const bool key = i % 100 == 0;
    w.video_vp6(i * 40, key, frames.frame(i, key));
  }
  w.finish();
  TempFile file("long.qdx", w.bytes());
  Session s(file.path());
  ASSERT_EQ(s.info, 0);
  EXPECT_EQ(+s.record.video_duration, 1200) << "(47.96 + 1/25) s at 25 fps";

  const struct {
    const char* what;
    int64_t ticks;
    int32_t id;
  } cases[] = {
      {"frame 1100, past the first 500 entries", ticks_of_ms(1100 * 40), 1100 % 256},
      {"midpoint reached going forward: the later frame", ticks_of_ms(1150 * 40 + 20), 1151 % 256},
      {"just before the midpoint", ticks_of_ms(1150 * 40 + 19), 1150 % 256},
      {"the largest time: the last frame", std::numeric_limits<int64_t>::max(), 1199 % 256},
      // Between 2^31 and 2^32 ms past the last frame a distance taken on 32 bits wraps.
      {"2^31 ms past the last frame", ticks_of_ms(1199 * 40 + (int64_t{1} << 31)), 1199 % 256},
      {"2^31 + 40 ms past the last frame", ticks_of_ms(1199 * 40 + (int64_t{1} << 31) + 40),
       1199 % 256},
      {"one ms before 2^32 ms", ticks_of_ms((int64_t{1} << 32) - 1), 1199 % 256},
      {"2^31 - 1 ms past the last frame", ticks_of_ms(1199 * 40 + (int64_t{1} << 31) - 1),
       1199 % 256},
      {"the smallest time: the first frame", std::numeric_limits<int64_t>::min(), 0},
      {"one tick before the start", -1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_id(s.host, c.ticks), c.id) << c.what;
}

}  // namespace
}  // namespace qdx::hosted
