// Hostile packets: every answer is 0 or 7, and nothing reads or writes out of bounds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "stream_writer.h"
#include "vp6/records.h"
#include "vp6/vp6.h"
#include "vp6enc/writer.h"

namespace qdx {
namespace {

using Inst = std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)>;
// Feeds truncated, bit-flipped, random and extreme packets to the decoder and checks that it
// either decodes or refuses them. The packets go through decode_copy, which also fetches the
// picture after a successful decode, so the output path runs on the same state. Valid streams come
// from two small hand-made frames or from a seeded generator that draws on the whole syntax. The
// random sources have fixed seeds, so a failure can be reproduced.
Inst make() { return Inst(vp6_create(), &vp6_destroy); }

// Decodes an exact-size heap copy so that any over-read hits the sanitizer.
int32_t decode_copy(Vp6Instance* inst, const std::vector<uint8_t>& f, size_t n) {
  // An empty packet still gets an allocation, but the decoder is handed a null pointer with size
  // 0. The caller must keep n within the vector's size.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
  std::copy(f.begin(), f.begin() + static_cast<ptrdiff_t>(n), buf.get());
  const int32_t r = vp6_decode(inst, n ? buf.get() : nullptr, static_cast<uint32_t>(n));
  EXPECT_TRUE(r == 0 || r == kVp6Refused) << r;
  // The size is read from the core after the decode, because the packet may have changed it.
  if (r == 0) {
    EXPECT_EQ(vp6_get_frame(inst, nullptr, inst->core->width, inst->core->height, 0, nullptr), 0);
  }
  return r;
}

std::vector<std::vector<uint8_t>> valid_stream() {
  test::FrameSpec key;
  key.rows = 2;
  key.cols = 3;
  // Gives DC values from -2 to 2 that vary by macroblock and block, so the picture is not flat.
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
    // Runs from the empty packet up to and including the complete frame.
    for (size_t n = 0; n <= frames[which].size(); ++n) {
      Inst d = make();
      // The inter frame needs a reference, so the intact key frame goes first and must succeed.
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
    // Even rounds damage the key frame with 1 or 3 flips, odd rounds the inter frame with 2 or 4.
    // The same bit may be drawn twice, which undoes the flip.
    std::vector<uint8_t>& target = (iter & 1) ? inter : key;
    for (int flips = 0; flips < 1 + iter % 4; ++flips) {
      // Picks a bit over the whole frame: bit 21 is byte 2, mask 0x20.
      const size_t bit = gen() % (target.size() * 8);
      target[bit / 8] = static_cast<uint8_t>(target[bit / 8] ^ (1u << (bit % 8)));
    }
    // The answers may differ from round to round, so only decode_copy judges them. A refused key
    // frame leaves the inter frame without a reference, and the repeated inter frame runs on
    // whatever state the first one left.
    decode_copy(d.get(), key, key.size());
    decode_copy(d.get(), inter, inter.size());
    decode_copy(d.get(), inter, inter.size());
  }
}

TEST(Hostile, RandomBytesAndPartitionOffsetsPastTheEnd) {
  std::mt19937 gen(99);
  // One decoder takes all the packets, so each starts from the state its predecessors left.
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
  const MotionVector extremes[] = {{-184, -184}, {183, 183},  {-184, 183},
                                   {183, -184},  {-183, 181}, {181, -183}};
  // Each combination of reference, filter mode and vector gets its own decoder, 3 * 3 * 6 = 54 in
  // all.
  for (const int32_t filtered : {0, 2, 3}) {
    for (const int32_t filter_mode : {0, 1, 2}) {
      for (const MotionVector v : extremes) {
        test::FrameSpec key;
        // The filter fields exist only from profile 1 up; profile 0 would leave the filter mode
        // out of the header.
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

// Frames of the whole syntax: every mode, both token codings, filters, filtered reference,
// golden refresh, residuals.
std::vector<std::vector<uint8_t>> rich_stream(uint32_t seed) {
  std::mt19937 gen(seed);
  const auto pick = [&gen](int n) { return int32_t(gen() % uint32_t(n)); };
  // The writer is shared by all frames of the stream because inter frames are coded against what
  // it remembers of earlier ones.
  Vp6Writer w;
  std::vector<std::vector<uint8_t>> out;
  const int32_t rows = 2 + pick(3), cols = 2 + pick(3);
  // Profile and version are drawn once, since only the key frame's header states them.
  const int32_t profile = pick(4), version = 6 + pick(3);
  for (int f = 0; f < 6; ++f) {
    FrameDesc d;
    d.header.key = f == 0;
    d.header.quantizer = pick(64);
    d.header.profile = profile;
    d.header.version = version;
    d.header.huffman = pick(2) == 0;
    // Huffman tokens need a partition of their own; with the other coding it is left to chance.
    d.header.separated = d.header.huffman || pick(2) == 0;
    d.header.mb_rows = rows;
    d.header.mb_cols = cols;
    d.header.filter_mode = pick(3);
    d.header.max_vector_code = pick(8);
    // Up to version 7 the key frame's 5-bit threshold is scaled by 32, so only multiples of 32 can
    // be written there. In the other cases the range is 0 to 31.
    d.header.variance_threshold = f == 0 && version <= 7 ? 32 * pick(32) : pick(32);
    d.header.filter_selection = pick(16);
    // Profile 0 has no filtered reference; otherwise the value is 0, 2 or 3.
    d.header.filtered_reference = profile == 0 || pick(2) ? 0 : 2 + pick(2);
    d.header.golden_refresh = pick(2) == 0;
    d.macroblocks.resize(size_t(rows * cols));
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        MacroblockDesc& m = d.macroblocks[size_t(r * cols + c)];
        m.mode = pick(10);
        m.mv = MotionVector{int16_t(pick(41) - 20), int16_t(pick(41) - 20)};
        // A vector that points too far out for this macroblock is replaced by zero, so the stream
        // stays valid. The -1 asks about the whole macroblock, while the loop below asks per
        // block.
        if (!vp6enc_vector_in_bounds(rows, cols, r, c, -1, m.mv)) m.mv = {0, 0};
        static constexpr int32_t kBlockModes[4] = {0, 2, 3, 4};
        for (int b = 0; b < 4; ++b) {
          m.block_mode[b] = kBlockModes[pick(4)];
          m.block_mv[b] = MotionVector{int16_t(pick(17) - 8), int16_t(pick(17) - 8)};
          if (!vp6enc_vector_in_bounds(rows, cols, r, c, b, m.block_mv[b])) m.block_mv[b] = {0, 0};
        }
        for (BlockDesc& b : m.blocks) {
          // The DC lies between -100 and 99, followed by up to five AC values at random positions.
          // A position drawn twice keeps the later value.
          b.coeffs[0] = int16_t(pick(200) - 100);
          for (int i = pick(6); i > 0; --i) b.coeffs[1 + pick(63)] = int16_t(pick(61) - 30);
        }
      }
    std::vector<uint8_t> bytes;
    const int32_t wr = vp6enc_write_frame(w, d, bytes);
    if (wr != kWriteOk) ADD_FAILURE() << "writer " << wr << " frame " << f;
    if (wr != kWriteOk) continue;
    // Inter frames are kept only once the key frame is in the list, so a stream never starts with
    // one.
    if (d.header.key || !out.empty()) out.push_back(std::move(bytes));
  }
  return out;
}

TEST(Hostile, WholeSyntaxStreamsAndTheirMutations) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const auto frames = rich_stream(seed);
    ASSERT_GE(frames.size(), 2u);
    {
      Inst d = make();
      // The unchanged stream has to decode completely first, otherwise the mutations would say
      // little.
      for (const auto& f : frames) ASSERT_EQ(decode_copy(d.get(), f, f.size()), 0);
    }
    std::mt19937 gen(seed * 7919u);
    for (int iter = 0; iter < 40; ++iter) {
      // One decoder runs through the whole damaged stream, so the harm done by one frame carries
      // into the next.
      Inst d = make();
      for (const auto& f : frames) {
        std::vector<uint8_t> g = f;
        size_t n = g.size();
        // Odd rounds flip one bit and keep the length; even rounds cut the frame anywhere from
        // nothing to its full size.
        if (iter % 2) {
          const size_t bit = gen() % (g.size() * 8);
          g[bit / 8] = uint8_t(g[bit / 8] ^ (1u << (bit % 8)));
        } else {
          n = gen() % (g.size() + 1);
        }
        decode_copy(d.get(), g, n);
      }
    }
  }
}

TEST(Hostile, LargestSizeDecodesWithinBounds) {
  test::FrameSpec key;
  // 255 is the most an 8-bit count can hold, and 255 * 16 = 4080 samples a side.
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
