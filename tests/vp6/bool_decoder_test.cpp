// Boolean decoder and plain header bits: round trips and the states that matter.
#include <gtest/gtest.h>

#include <random>

#include "stream_writer.h"
#include "vp6/bool_decoder.h"
#include "vp6/frame_header.h"

namespace qdx {
namespace {

enum class Op { kBit, kHalf, kLiteral };
struct Symbol {
  Op op;
  uint32_t p;  // probability, or literal width
  uint32_t value;
};

TEST(BoolDecoder, RandomSequencesRoundTrip) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 gen(seed);
    auto rng = [&gen] { return static_cast<uint32_t>(gen()); };
    std::vector<Symbol> syms;
    test::BoolWriter w;
    for (int i = 0; i < 3000; ++i) {
      const uint32_t kind = rng() % 10;
      Symbol s{};
      if (kind < 6) {
        // Skewed probabilities and skewed bits exercise long normalisations and carries.
        s = {Op::kBit, 1 + rng() % 255, 0};
        s.value = (rng() % 256) >= s.p ? 1u : 0u;
        if (kind == 0) s.p = (rng() & 1) ? 1 : 255;
        w.put(s.value, s.p);
      } else if (kind < 9) {
        s = {Op::kHalf, 0, rng() & 1};
        w.put_half(s.value);
      } else {
        s = {Op::kLiteral, 1 + rng() % 16, 0};
        s.value = rng() & ((1u << s.p) - 1);
        w.literal(s.value, static_cast<int>(s.p));
      }
      syms.push_back(s);
    }
    const std::vector<uint8_t> data = w.finish();
    BoolDecoder bd;
    bool_init(bd, data.data(), data.data() + data.size());
    for (size_t i = 0; i < syms.size(); ++i) {
      const Symbol& s = syms[i];
      uint32_t got = 0;
      switch (s.op) {
        // Every other decision through the branch-free decode of value bits.
        case Op::kBit: got = (i & 1) != 0 ? bool_decode_bit(bd, s.p) : bool_decode(bd, s.p); break;
        case Op::kHalf: got = bool_decode_half(bd); break;
        case Op::kLiteral: got = bool_literal(bd, static_cast<int>(s.p)); break;
      }
      ASSERT_EQ(got, s.value) << "seed " << seed << " symbol " << i;
      ASSERT_GE(bd.range, 128u);
      ASSERT_LE(bd.range, 256u);
    }
  }
}

TEST(BoolDecoder, HalfZeroAtInitLeavesRange256AndNextSplitUsesIt) {
  const uint8_t zeros[4] = {0, 0, 0, 0};
  BoolDecoder bd;
  bool_init(bd, zeros, zeros + 4);
  const int32_t loaded = bd.count;
  EXPECT_EQ(bool_decode_half(bd), 0u);
  EXPECT_EQ(bd.range, 256u);
  // split = 1 + ((255 * 200) >> 8) = 200: a zero leaves range 200, no shift.
  EXPECT_EQ(bool_decode(bd, 200), 0u);
  EXPECT_EQ(bd.range, 200u);
  EXPECT_EQ(bd.count, loaded - 1);  // the half's one shift, none for the 200

  // decode with p = 128 is not the same operation: split 128, range stays 128.
  BoolDecoder b2;
  bool_init(b2, zeros, zeros + 4);
  EXPECT_EQ(bool_decode(b2, 128), 0u);
  EXPECT_EQ(b2.range, 128u);
  EXPECT_EQ(b2.count, loaded);
}

TEST(BoolDecoder, ShortAndEmptyPartitionsReadZerosWithinBounds) {
  const uint8_t one[1] = {0xFF};
  BoolDecoder bd;
  bool_init(bd, one, one + 1);
  EXPECT_EQ(bd.value, BoolWindow{0xFF} << (kBoolWindowBits - 8));
  for (int i = 0; i < 200; ++i) bool_decode(bd, 1 + static_cast<uint32_t>(i) % 255);
  EXPECT_EQ(bd.ptr, one + 1);  // nothing read at or beyond the end

  bool_init(bd, one + 1, one + 1);
  EXPECT_EQ(bd.value, 0u);
  EXPECT_EQ(bool_literal(bd, 16), 0u);
}

TEST(HeaderBits, ReadsAcrossTheWindowAndPastTheEnd) {
  const uint8_t data[5] = {0xA5, 0x0F, 0xF0, 0x33, 0xC7};
  HeaderBitReader hr;
  header_bits_init(hr, data, 5);
  EXPECT_EQ(header_bits_read(hr, 1), 1u);
  EXPECT_EQ(header_bits_read(hr, 6), 0x12u);     // 010010
  EXPECT_EQ(header_bits_read(hr, 16), 0x87F8u);  // 1 00001111 1111000
  EXPECT_EQ(header_bits_read(hr, 16), 0x19E3u);  // 000110011 1100011 (crosses the reload)
  EXPECT_EQ(header_bits_read(hr, 16), 0x8000u);  // last bit of 0xC7, then zeros
}

}  // namespace
}  // namespace qdx
