// File header fields, tag header fields and the bounded walk over a chain in memory.
#include "container/tag_chain.h"

#include <cstring>

#include "container/scan_state.h"

namespace qdx {
namespace {

// Big-endian value of n bytes, n at most 4: the bytes 00 01 02 give 258.
uint32_t be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool parse_file_header(const uint8_t* p, uint32_t& data_offset) {
  if (std::memcmp(p, "QDX", 3) != 0) return false;
  // p[3] version and p[4] flags are not used.
  data_offset = be(p + 5, 4);
  return true;
}

// The extension byte p[7] becomes the top eight bits: time bytes 00 00 10 with extension 01 give
// 0x01000010.
TagHeader parse_tag_header(const uint8_t* p) {
  return TagHeader{p[0], be(p + 1, 3), be(p + 4, 3) | (uint32_t{p[7]} << 24)};
}

// The offset is stored unchecked; one past the data makes the first tag_chain_next answer false.
bool tag_chain_begin(const uint8_t* data, size_t size, TagChain& chain) {
  uint32_t offset = 0;
  if (data == nullptr || size < kFileHeaderSize || !parse_file_header(data, offset)) return false;
  chain = TagChain{data, size, offset};
  return true;
}

bool tag_chain_next(TagChain& chain, Tag& out) {
  const size_t end = chain.size;
  // Testing the position first keeps the unsigned subtraction from wrapping.
  if (chain.pos > end || end - chain.pos < kTagSizeFieldSize + kTagHeaderSize) return false;
  const size_t at = chain.pos + kTagSizeFieldSize;
  const TagHeader h = parse_tag_header(chain.data + at);
  const size_t payload = at + kTagHeaderSize;
  if (h.type != kTagAudio && h.type != kTagVideo && h.type != kTagScript && h.type != kTagSkipped)
    return false;
  // Compares with the bytes left, which the check above keeps from wrapping; a payload ending
  // exactly at the end fits.
  if (h.size > end - payload) return false;
  out = Tag{h, chain.data + payload};
  // Moves on only after every check, so a refused tag leaves the chain and `out` unchanged.
  chain.pos = payload + h.size;
  return true;
}

}  // namespace qdx
