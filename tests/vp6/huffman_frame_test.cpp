// A Huffman-coded key frame: the token reader starts at the coefficient partition and the
// run counters carry across macroblocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "vp6/huffman.h"
#include "vp6/records.h"
#include "vp6/vp6.h"

namespace qdx {
namespace {

// The code of symbol s in a tree table, as a string of '0' and '1'.
bool code_of(const uint16_t* table, uint32_t node, uint32_t symbol, std::string& path) {
  for (uint32_t c = 0; c < 2; ++c) {
    const uint32_t v = table[node + c];
    path.push_back(char('0' + c));
    if ((v & 1) ? (v >> 1) == symbol : code_of(table, v, symbol, path)) return true;
    path.pop_back();
  }
  return false;
}

struct Bits {
  std::string s;
  void code(const uint16_t* table, uint32_t symbol) {
    std::string p;
    ASSERT_TRUE(code_of(table, 0, symbol, p));
    s += p;
  }
  void value(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s.push_back(char('0' + ((v >> i) & 1)));
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((s.size() + 7) / 8 + 8, 0);
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == '1') out[i / 8] = uint8_t(out[i / 8] | (0x80 >> (i % 8)));
    return out;
  }
};

// Skip count 23 (3, 1, 10 + 13) or 11 (3, 1, 10 + 1).
void skip(Bits& b, uint32_t n) {
  b.value(3, 2);
  b.value(1, 1);
  b.value(n - 10, 6);
}

TEST(HuffmanFrame, SeparatePartitionAndRunCounters) {
  for (const uint32_t first_dc : {0u, 3u}) {
    SCOPED_TRACE(first_dc);
    const ProbTables pt = test::writer_probs(8);
    HuffmanCodes codes{};
    huffman_build_codes(codes, pt);

    // 2 x 3 macroblocks: 24 luma and 12 chroma blocks. The first block of each plane codes its
    // DC (zero with a DC skip of the rest, or a value) and an end of block at index 1 with an
    // AC skip of the rest.
    Bits h;
    for (int plane = 0; plane < 2; ++plane) {
      const uint32_t rest = plane == 0 ? 23 : 11;
      const uint32_t dc = plane == 0 ? first_dc : 0;
      if (dc == 0) {
        h.code(codes.dc[plane], 0);
        skip(h, rest);
      } else {
        h.code(codes.dc[plane], dc);
        h.value(0, 1);  // positive
      }
      const int t = dc == 0 ? 0 : (dc > 1 ? 2 : 1);
      h.code(codes.ac[(t * 2 + plane) * 6 + 0], 11);
      skip(h, rest);
      if (plane == 0) {
        // Block 1 sits between the first luma block and the first chroma block.
        if (dc != 0) {
          h.code(codes.dc[0], 0);
          skip(h, 22);
        }
      }
    }
    const std::vector<uint8_t> part = h.bytes();

    test::BoolWriter first;
    first.literal(2, 8);
    first.literal(3, 8);
    first.literal(2, 8);
    first.literal(3, 8);
    first.literal(0, 2);
    first.put(1, 128);  // Huffman tokens
    test::write_no_coeff_updates(first);
    const std::vector<uint8_t> p1 = first.finish();
    test::BitWriter hdr;
    hdr.put(0, 1);
    hdr.put(20, 6);
    hdr.put(1, 1);
    hdr.put(8, 5);
    hdr.put(0, 2);  // profile 0: no filter fields
    hdr.put(0, 1);
    hdr.put(uint32_t(4 + p1.size()), 16);
    std::vector<uint8_t> f = hdr.out;
    f.insert(f.end(), p1.begin(), p1.end());
    f.insert(f.end(), part.begin(), part.end());

    const std::unique_ptr<Vp6Instance, decltype(&vp6_destroy)> d(vp6_create(), &vp6_destroy);
    vp6_set_postproc(d.get(), 1, 0);
    ASSERT_EQ(vp6_decode(d.get(), f.data(), uint32_t(f.size())), 0);
    ASSERT_EQ(vp6_get_frame(d.get(), nullptr, 48, 32, 0, nullptr), 0);
    EXPECT_EQ(d->core->huffman, 1);
    EXPECT_EQ(d->core->dc_skip[0], 0u);
    EXPECT_EQ(d->core->ac_skip[0], 0u);
    EXPECT_EQ(d->core->ac_skip[1], 0u);
    const uint8_t* y = d->planes->y;
    const uint8_t y0 = y[0];
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 48; ++c) ASSERT_EQ(y[r * d->y_stride + c], y0);
    if (first_dc == 0)
      EXPECT_EQ(y0, 128);
    else
      EXPECT_NE(y0, 128) << "the DC value reached every block through the prediction";
  }
}

}  // namespace
}  // namespace qdx
