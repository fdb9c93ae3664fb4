// Hostile packets: every answer is 0 or 7, and nothing reads or writes out of bounds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "stream_writer.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

using Inst = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;
Inst make() { return Inst(vp6_create(), &vp6_destroy); }

// Decodes an exact-size heap copy so that any over-read hits the sanitizer.
int32_t decode_copy(Vp6Instance* inst, const std::vector<uint8_t>& f, size_t n) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
  std::copy(f.begin(), f.begin() + static_cast<ptrdiff_t>(n), buf.get());
  const int32_t r = vp6_decode(inst, n ? buf.get() : nullptr, static_cast<uint32_t>(n));
  EXPECT_TRUE(r == 0 || r == kVp6Refused) << r;
  if (r == 0) {
    EXPECT_EQ(vp6_get_frame(inst, nullptr, inst->core->width, inst->core->height, 0, nullptr), 0);
  }
  return r;
}

std::vector<std::vector<uint8_t>> valid_stream() {
  test::FrameSpec key;
  key.rows = 2;
  key.cols = 3;
  key.dc = [](int32_t r, int32_t c, int32_t k) { return (r + 2 * c + k) % 5 - 2; };
  test::FrameSpec inter;
  inter.key = false;
  inter.frame_rows = 2;
  inter.frame_cols = 3;
  inter.mb = [](int32_t r, int32_t c) {
    if (r == 0 && c == 0) return test::MbChoice{2, {-37, 21}, 1};
    return test::MbChoice{2, {0, 0}, 2};
  };
  return {test::build_frame(key), test::build_frame(inter)};
}

TEST(Hostile, TruncationsAtEveryLength) {
  const auto frames = valid_stream();
  for (size_t which = 0; which < frames.size(); ++which) {
    for (size_t n = 0; n <= frames[which].size(); ++n) {
      Inst d = make();
      if (which == 1) {
        ASSERT_EQ(decode_copy(d.get(), frames[0], frames[0].size()), 0);
      }
      decode_copy(d.get(), frames[which], n);
    }
  }
}

TEST(Hostile, BitFlipsOfValidFrames) {
  const auto frames = valid_stream();
  std::mt19937 gen(1234);
  for (int iter = 0; iter < 600; ++iter) {
    Inst d = make();
    std::vector<uint8_t> key = frames[0], inter = frames[1];
    std::vector<uint8_t>& target = (iter & 1) ? inter : key;
    for (int flips = 0; flips < 1 + iter % 4; ++flips) {
      const size_t bit = gen() % (target.size() * 8);
      target[bit / 8] = static_cast<uint8_t>(target[bit / 8] ^ (1u << (bit % 8)));
    }
    decode_copy(d.get(), key, key.size());
    decode_copy(d.get(), inter, inter.size());
    decode_copy(d.get(), inter, inter.size());
  }
}

TEST(Hostile, RandomBytesAndPartitionOffsetsPastTheEnd) {
  std::mt19937 gen(99);
  Inst d = make();
  for (int iter = 0; iter < 400; ++iter) {
    std::vector<uint8_t> f(1 + gen() % 64);
    for (uint8_t& b : f) b = static_cast<uint8_t>(gen());
    if (iter % 3 == 0) {
      // A key frame of at most 4x4 macroblocks with a partition offset far past the end.
      f.resize(std::max<size_t>(f.size(), 8));
      f[0] = static_cast<uint8_t>(f[0] & 0x7E);
      f[1] = static_cast<uint8_t>((f[1] & 0x06) | 0x40);  // version 8, profile <= 1, reserved 0
      f[2] = 0xFF;
      f[3] = 0xF0;
    }
    // Whole-body decodes of huge random sizes only cost time; LargestSize covers them.
    Inst probe = make();
    int32_t w = 0, h = 0;
    if (vp6_probe_size(probe.get(), f.data(), static_cast<uint32_t>(f.size()), 0, &w, &h) == 0 &&
        (f[0] & 0x80) == 0 && w * h > 256 * 256)
      continue;
    decode_copy(d.get(), f, f.size());
  }
}

TEST(Hostile, ExtremeVectorsOnEveryPathStayInsideTheBuffers) {
  // The tightest vectors the bounds test lets through, for the first and the last macroblock
  // row and column, on the direct and the filtered path with either filter.
  const MotionVector extremes[] = {{-184, -184}, {183, 183}, {-184, 183}, {183, -184},
                                   {-183, 181}, {181, -183}};
  for (const int32_t filtered : {0, 2, 3}) {
    for (const int32_t filter_mode : {0, 1, 2}) {
      for (const MotionVector v : extremes) {
        test::FrameSpec key;
        key.profile = 1;
        key.rows = 2;
        key.cols = 3;
        key.filter_mode = filter_mode;
        key.dc = [](int32_t r, int32_t c, int32_t k) { return (r + c + k) % 7 - 3; };
        test::FrameSpec inter;
        inter.key = false;
        inter.profile = 1;
        inter.filtered_reference = filtered;
        inter.frame_rows = 2;
        inter.frame_cols = 3;
        inter.mb = [v](int32_t r, int32_t c) {
          if (r == 0 && c == 0) return test::MbChoice{2, v, 1};
          return test::MbChoice{2, {0, 0}, 2};
        };
        Inst d = make();
        const std::vector<uint8_t> k = test::build_frame(key), i = test::build_frame(inter);
        ASSERT_EQ(decode_copy(d.get(), k, k.size()), 0);
        ASSERT_EQ(decode_copy(d.get(), i, i.size()), 0);
        // Every macroblock passed the bounds test: the whole picture moved.
        EXPECT_EQ(d->core->mode_map[4 * d->core->ext_mb_cols + 5], kModeInterCoded);
      }
    }
  }
}

TEST(Hostile, LargestSizeDecodesWithinBounds) {
  test::FrameSpec key;
  key.rows = 255;
  key.cols = 255;
  std::vector<uint8_t> f = test::build_frame(key);
  f.resize(64);  // the body runs on zeros
  Inst d = make();
  ASSERT_EQ(decode_copy(d.get(), f, f.size()), 0);
  EXPECT_EQ(d->core->width, 4080);
  EXPECT_EQ(d->core->height, 4080);
  int32_t w = 0, h = 0;
  EXPECT_EQ(vp6_probe_size(d.get(), f.data(), static_cast<uint32_t>(f.size()), 0, &w, &h), 0);
  EXPECT_EQ(w, 4080);
  EXPECT_EQ(h, 4080);
}

}  // namespace
}  // namespace qdx
