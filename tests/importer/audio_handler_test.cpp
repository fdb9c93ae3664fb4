// The audio handler with a counting source: sample conversion, block refills, length cuts and
// the sequential running position.
#include "importer/audio_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qdx {
namespace {

struct ConversionCase {
  int32_t type;
  std::vector<uint8_t> raw;
  std::vector<float> want;
};

std::vector<uint8_t> bytes_of(float f, bool big_endian) {
  uint8_t b[4];
  std::memcpy(b, &f, 4);
  if (big_endian) return {b[3], b[2], b[1], b[0]};
  return {b[0], b[1], b[2], b[3]};
}

std::vector<uint8_t> bytes_of(double d) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &d, 8);
  return b;
}

TEST(AudioSampleConversion, EveryTypeOfTheTable) {
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const ConversionCase cases[] = {
      {kSampleS8, {0x80, 0xFF, 0x00, 0x40, 0x7F}, {-1.0f, -1.0f / 128, 0.0f, 0.5f, 127.0f / 128}},
      {kSampleU8, {0x00, 0x80, 0xC0, 0xFF}, {-1.0f, 0.0f, 0.5f, 127.0f / 128}},
      {kSampleS16LE, {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x40}, {-1.0f, -1.0f / 32768, 0.5f}},
      {kSampleS16BE, {0x80, 0x00, 0xFF, 0xFF, 0x40, 0x00}, {-1.0f, -1.0f / 32768, 0.5f}},
      {kSampleS24LE,
       {0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x40},
       {-1.0f, -1.0f / 8388608, 0.5f}},
      {kSampleS24BE,
       {0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00},
       {-1.0f, -1.0f / 8388608, 0.5f}},
      {kSampleS32LE,
       {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x7F},
       {-1.0f, 0.5f, 1.0f}},  // 2^31 - 1 rounds to 1.0 in float
      {kSampleS32BE,
       {0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00},
       {-1.0f, 0.5f, -0.5f}},
      {kSampleF32, cat({bytes_of(0.25f, false), bytes_of(-3.5f, false)}), {0.25f, -3.5f}},
      {kSampleF32BE, cat({bytes_of(0.25f, true), bytes_of(-3.5f, true)}), {0.25f, -3.5f}},
      {kSampleF64, cat({bytes_of(0.1), bytes_of(-2.0)}), {0.1f, -2.0f}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(c.raw.size(), c.want.size() * size_t(audio_sample_bytes(c.type)));
    std::vector<float> out(c.want.size(), 99.0f);
    ASSERT_TRUE(audio_convert_samples(c.type, c.raw.data(), out.data(), uint32_t(out.size())));
    EXPECT_EQ(out, c.want);
  }
  float sink = 0.0f;
  const uint8_t raw[8] = {};
  EXPECT_FALSE(audio_convert_samples(0, raw, &sink, 1));
  EXPECT_FALSE(audio_convert_samples(12, raw, &sink, 1));
}

// A source whose frame f carries f + c / 10 on channel c, as 16-bit little-endian samples of
// value (f * 10 + c) % 30000, with knobs for failures.
struct CountingSource {
  int64_t next = 0;  // frame delivered next; the source is sequential
  int32_t max_per_call = 1000;
  int32_t answer = 0;
  int32_t frames_answer = -1;  // >= 0: report this many frames
  int calls = 0;

  static int32_t call(void* owner, AudioHandler& h, int64_t, int32_t wanted, uint8_t* raw,
                      int32_t* got) {
    auto* s = static_cast<CountingSource*>(owner);
    ++s->calls;
    if (s->answer != 0) return s->answer;
    const int32_t n = std::min(wanted, s->max_per_call);
    for (int32_t f = 0; f < n; ++f) {
      for (int32_t c = 0; c < h.channels; ++c) {
        const auto v = static_cast<int16_t>(((s->next + f) * 10 + c) % 30000);
        const size_t at = (size_t(f) * size_t(h.channels) + size_t(c)) * 2;
        raw[at] = uint8_t(v & 0xFF);
        raw[at + 1] = uint8_t((v >> 8) & 0xFF);
      }
    }
    s->next += n;
    *got = s->frames_answer >= 0 ? s->frames_answer : n;
    return 0;
  }
  static float value(int64_t frame, int channel) {
    return float((frame * 10 + channel) % 30000) / 32768.0f;
  }
};

struct Request {
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
  Request(int channels, int32_t count)
      : buffers(size_t(channels), std::vector<float>(size_t(std::max(count, 0)), -9.0f)) {
    for (auto& b : buffers) pointers.push_back(b.data());
  }
};

class Handler : public ::testing::Test {
 protected:
  void configure(int channels, int64_t total, uint32_t mode = kAudioSequential,
                 int32_t raw_bytes = 32768) {
    ASSERT_TRUE(handler.configure(channels, 2, kSampleS16LE, total, raw_bytes, mode,
                                  &CountingSource::call, &source));
  }
  AudioHandler handler;
  CountingSource source;
};

TEST_F(Handler, RequestsOfAnySizeSeeEveryFrameOnce) {
  configure(2, 100000, kAudioSequential, 4000);  // 1000 frames a block
  source.max_per_call = 700;                     // refills smaller than the block
  int64_t position = 0;
  for (int32_t count : {1, 699, 700, 701, 2500, 3, 10000}) {
    Request r(2, count);
    ASSERT_EQ(handler.serve(position, count, r.pointers.data()), 0);
    for (int32_t f = 0; f < count; ++f) {
      for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(r.buffers[size_t(c)][size_t(f)], CountingSource::value(position + f, c))
            << "frame " << position + f << " channel " << c;
      }
    }
    position += count;
  }
}

TEST_F(Handler, LengthCutsAndZeros) {
  configure(1, 1500, 0);  // not sequential: positions are taken as they come
  Request r(1, 1000);
  ASSERT_EQ(handler.serve(1000, 1000, r.pointers.data()), 0);
  // The source is sequential, so the frames it delivers first stand at position 1000.
  for (int32_t f = 0; f < 500; ++f) ASSERT_EQ(r.buffers[0][size_t(f)], CountingSource::value(f, 0));
  for (int32_t f = 500; f < 1000; ++f) ASSERT_EQ(r.buffers[0][size_t(f)], 0.0f) << f;

  Request at_end(1, 10);
  EXPECT_EQ(handler.serve(1500, 10, at_end.pointers.data()), 0);
  EXPECT_EQ(at_end.buffers[0], std::vector<float>(10, 0.0f));
  Request beyond(1, 10);
  EXPECT_EQ(handler.serve(1501, 10, beyond.pointers.data()), 1);
  EXPECT_EQ(beyond.buffers[0], std::vector<float>(10, -9.0f));
  // Positions far out never overflow the length arithmetic.
  EXPECT_EQ(handler.serve(INT64_MAX, 10, beyond.pointers.data()), 1);
}

TEST_F(Handler, SequentialModeFollowsTheRunningPosition) {
  configure(1, 1000000);
  Request r(1, 100);
  // A first request elsewhere than 0 still starts with the first frames.
  ASSERT_EQ(handler.serve(5000, 100, r.pointers.data()), 0);
  EXPECT_EQ(r.buffers[0][0], CountingSource::value(0, 0));
  // Positions other than 0 are ignored: the request continues where the last one ended.
  ASSERT_EQ(handler.serve(777, 100, r.pointers.data()), 0);
  EXPECT_EQ(r.buffers[0][0], CountingSource::value(100, 0));
  // Position 0 restarts the running position; frames still in the block are served again.
  ASSERT_EQ(handler.serve(0, 100, r.pointers.data()), 0);
  EXPECT_EQ(r.buffers[0][0], CountingSource::value(1, 0));  // block starts at the first one, -1
  EXPECT_EQ(source.calls, 1);
}

TEST_F(Handler, SourceFailuresEndTheRequest) {
  configure(2, 100000, 0, 4000);  // 1000 frames a block, positions taken as they come
  Request r(2, 1500);
  ASSERT_EQ(handler.serve(0, 100, r.pointers.data()), 0);
  source.answer = 4;
  EXPECT_EQ(handler.serve(100, 1500, r.pointers.data()), 4);  // the refill at 1000 fails
  // The failed refill leaves no stale frames labelled with its position: 1000 is fetched anew.
  source.answer = 0;
  ASSERT_EQ(handler.serve(1000, 10, r.pointers.data()), 0);
  EXPECT_EQ(r.buffers[1][0], CountingSource::value(1000, 1));
  source.frames_answer = 0;
  EXPECT_EQ(handler.serve(5000, 10, r.pointers.data()), 38);
}

TEST_F(Handler, RefusesBadRequestsAndConfigurations) {
  Request r(2, 10);
  EXPECT_EQ(handler.serve(0, 10, r.pointers.data()), 1);  // not configured
  EXPECT_FALSE(
      handler.configure(0, 2, kSampleS16LE, 100, 32768, 0, &CountingSource::call, &source));
  EXPECT_FALSE(
      handler.configure(2, 4, kSampleS16LE, 100, 32768, 0, &CountingSource::call, &source));
  EXPECT_FALSE(handler.configure(2, 2, kSampleS16LE, -1, 32768, 0, &CountingSource::call, &source));
  EXPECT_FALSE(handler.configure(8, 8, kSampleF64, 100, 32, 0, &CountingSource::call, &source));
  EXPECT_FALSE(handler.configured());

  configure(2, 100);
  EXPECT_EQ(handler.serve(0, -1, r.pointers.data()), 3);
  EXPECT_EQ(handler.serve(0, 10, nullptr), 3);
  r.pointers[1] = nullptr;
  EXPECT_EQ(handler.serve(0, 10, r.pointers.data()), 3);
  EXPECT_EQ(r.buffers[0], std::vector<float>(10, -9.0f));
  EXPECT_EQ(source.calls, 0);
}

TEST_F(Handler, WritesAtMostSixChannels) {
  ASSERT_TRUE(handler.configure(8, 2, kSampleS16LE, 1000, 32768, kAudioSequential,
                                &CountingSource::call, &source));
  EXPECT_EQ(handler.out_channels, 6);
  Request r(8, 4);
  ASSERT_EQ(handler.serve(0, 4, r.pointers.data()), 0);
  EXPECT_EQ(r.buffers[5][3], CountingSource::value(3, 5));
  EXPECT_EQ(r.buffers[6], std::vector<float>(4, -9.0f));
}

}  // namespace
}  // namespace qdx
