// The boolean encoder and the bit writers against the decoder's readers.
#include <gtest/gtest.h>

#include <random>

#include "test_helpers.h"
#include "vp6/bool_decoder.h"
#include "vp6/huffman.h"
#include "vp6enc/bit_writer.h"
#include "vp6enc/bool_encoder.h"
#include "vp6enc/syntax.h"

namespace qdx {
namespace {

using test::Rng;


enum class Kind { kProb, kHalf, kLiteral };
// One coded item, with what is needed to write it and to read it back. The bytes do not mark the
// kinds, so the decoder has to ask for the same kind and p in the same order.
struct Symbol {
  Kind kind;
  uint32_t value;
  uint32_t p;  // probability, or literal width
};

// Random symbols of the given probability range; skewed bits make long carries and runs.
std::vector<Symbol> random_symbols(Rng& rng, int n, uint32_t p_lo, uint32_t p_hi, int half_share) {
  std::vector<Symbol> out;
  for (int i = 0; i < n; ++i) {
    // A draw from 0 to 99: below half_share a half bit, the next five a literal, the rest a bit
    // with a probability. A share of 70 gives 70, 5 and 25 percent.
    const int pick = int(rng() % 100);
    if (pick < half_share) {
      out.push_back({Kind::kHalf, rng() & 1u, 0});
    } else if (pick < half_share + 5) {
      const uint32_t w = 1 + rng() % 16;
      out.push_back({Kind::kLiteral, rng() & ((1u << w) - 1), w});
    } else {
      // Both ends of the range can be drawn. p is the chance of a 0 in 256ths, so from 128 up the
      // likely value is 0.
      const uint32_t p = p_lo + rng() % (p_hi - p_lo + 1);
      // Mostly the likely value, sometimes the other.
      const uint32_t likely = p >= 128 ? 0 : 1;
      out.push_back({Kind::kProb, rng() % 8 ? likely : 1 - likely, p});
    }
  }
  return out;
}

std::vector<uint8_t> encode(const std::vector<Symbol>& s) {
  BoolEncoder e;
  for (const Symbol& x : s) {
    if (x.kind == Kind::kProb)
      bool_encode(e, x.value, x.p);
    else if (x.kind == Kind::kHalf)
      bool_encode_half(e, x.value);
    else
      bool_encode_literal(e, x.value, int(x.p));
  }
  return bool_encoder_finish(e);
}

::testing::AssertionResult decodes_to(const std::vector<uint8_t>& bytes,
                                      const std::vector<Symbol>& s) {
  BoolDecoder d;
  bool_init(d, bytes.data(), bytes.data() + bytes.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t got;
    if (s[i].kind == Kind::kProb)
      got = bool_decode(d, s[i].p);
    else if (s[i].kind == Kind::kHalf)
      got = bool_decode_half(d);
    else
      got = bool_literal(d, int(s[i].p));
    // Stops at the first mismatch, as the decoder's state means nothing for the symbols after it.
    if (got != s[i].value)
      return ::testing::AssertionFailure()
             << "symbol " << i << ": " << got << " for " << s[i].value;
  }
  return ::testing::AssertionSuccess();
}

TEST(BoolEncoder, RoundTripsThroughTheDecoder) {
  struct Case {
    const char* name;
    uint32_t p_lo, p_hi;
    int half_share;
  } cases[] = {
      {"any probability", 1, 255, 20},
      {"near-certain zeros", 250, 255, 5},  // long runs of the 0xFF kind, carries
      {"near-certain ones", 1, 6, 5},
      {"one-half heavy", 100, 160, 70},  // range 256 states after decode_half
  };
  Rng rng(20261222);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lengths go from 1 to 1 + 39 * 50 = 1951 symbols, so very short streams, which are mostly
    // ending, are tried too.
    for (int trial = 0; trial < 40; ++trial) {
      const std::vector<Symbol> s =
          random_symbols(rng, 1 + trial * 50, c.p_lo, c.p_hi, c.half_share);
      std::vector<uint8_t> bytes = encode(s);
      ASSERT_TRUE(decodes_to(bytes, s)) << "trial " << trial;
      // What follows the partition (another partition, or garbage) does not matter.
      for (int k = 0; k < 6; ++k) bytes.push_back(static_cast<uint8_t>(rng()));
      ASSERT_TRUE(decodes_to(bytes, s)) << "trial " << trial << " with trailing bytes";
    }
  }
}

TEST(BoolEncoder, HalfBitAtStartLeavesRange256) {
  // decode_half of a 0 at range 255 gives range 256; the next decode splits from there.
  const std::vector<Symbol> s = {
      {Kind::kHalf, 0, 0}, {Kind::kProb, 1, 200}, {Kind::kProb, 0, 1}, {Kind::kHalf, 1, 0}};
  const std::vector<uint8_t> bytes = encode(s);
  BoolDecoder d;
  bool_init(d, bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(bool_decode_half(d), 0u);
  EXPECT_EQ(d.range, 256u);
  // Starts again with a new decoder over the whole stream, so the symbols after the range of 256
  // are checked as well.
  EXPECT_TRUE(decodes_to(bytes, s));
}

// The 18 bits 1, 101, 101010111100 and 11 run on without gaps: 11011010, 10111100, then 11 and six
// zeros of padding.
TEST(BitWriter, MostSignificantBitFirstWithZeroPadding) {
  BitWriter w;
  bit_write(w, 1, 1);
  bit_write(w, 0x5, 3);
  bit_write(w, 0xABC, 12);
  bit_write(w, 0x3, 2);
  EXPECT_EQ(bit_writer_finish(w), (std::vector<uint8_t>{0xDA, 0xBC, 0xC0}));
}

TEST(HuffmanWriter, CodesDecodeThroughTheDecoderTrees) {
  Rng rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    uint8_t probs[14];
    // The draws stay within 1 to 255, so a probability of 0 does not occur; trial 0 has 128
    // throughout.
    for (uint8_t& p : probs) p = static_cast<uint8_t>(trial == 0 ? 128 : 1 + rng() % 255);
    for (int n : {12, 9}) {
      uint32_t weights[12];
      uint16_t table[24];
      if (n == 12)
        huffman_token_weights(probs, weights);
      else
        huffman_run_weights(probs, weights);
      huffman_build(weights, n, table);
      HuffCode codes[12];
      enc_codes_from_table(table, n, codes);
      // Every symbol, then a few in a row, through the decoder's reader.
      BitWriter w;
      std::vector<uint32_t> sent;
      // The first n rounds send each symbol once and the other 2n random ones, so codes are also
      // read in mixed succession.
      for (int k = 0; k < 3 * n; ++k) {
        const uint32_t s = k < n ? uint32_t(k) : rng() % uint32_t(n);
        // A symbol needs a code however small its weight: a length of 0 would write nothing and
        // put the reader out of step.
        ASSERT_GT(codes[s].length, 0);
        bit_write(w, codes[s].bits, codes[s].length);
        sent.push_back(s);
      }
      const std::vector<uint8_t> bytes = bit_writer_finish(w);
      HuffmanBitReader r;
      huffman_reader_init(r, bytes.data(), bytes.data() + bytes.size());
      for (uint32_t s : sent) ASSERT_EQ(huffman_read_symbol(r, table), s) << "n " << n;
    }
  }
}

TEST(HuffmanWriter, SkipCountsReadBack) {
  BitWriter w;
  // Both ends of the ranges in the count's code: 0, 1, 2-5, 6-9 and 10-73, where the last has six
  // extra bits, 10 + 63 = 73.
  const uint32_t counts[] = {0, 1, 2, 5, 6, 9, 10, 73};
  for (uint32_t c : counts) enc_skip_count(w, c);
  const std::vector<uint8_t> bytes = bit_writer_finish(w);
  HuffmanBitReader r;
  huffman_reader_init(r, bytes.data(), bytes.data() + bytes.size());
  for (uint32_t c : counts) EXPECT_EQ(huffman_read_skip_count(r), c);
}

}  // namespace
}  // namespace qdx
