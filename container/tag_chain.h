// The QDX file header and the tag chain: the header fields and a bounded walk over a chain held
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

// Bytes of the file header read, of the previous-tag-size field and of a tag header.
inline constexpr size_t kFileHeaderSize = 9;
inline constexpr size_t kTagSizeFieldSize = 4;
inline constexpr size_t kTagHeaderSize = 11;

// Whether the kFileHeaderSize bytes at p start a QDX file; `data_offset` is then the position of
// the first previous-tag-size field.
bool parse_file_header(const uint8_t* p, uint32_t& data_offset);

// The fields of the kTagHeaderSize bytes at p.
struct TagHeader {
  uint8_t type;
  uint32_t size;       // payload bytes
  uint32_t timestamp;  // milliseconds: 24 bits and the extension byte above them
};
TagHeader parse_tag_header(const uint8_t* p);

// One tag of a chain in memory.
struct Tag {
  TagHeader header;
  const uint8_t* payload;
};

// Position in a chain held in memory.
struct TagChain {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// Starts a walk over a whole file held in memory: false when it does not start with a QDX header.
bool tag_chain_begin(const uint8_t* data, size_t size, TagChain& chain);
// The next tag, read as the scanner reads the chain: false at its end (the bytes end before a
// whole tag header, a payload does not fit, or a tag has a type the chain does not carry).
bool tag_chain_next(TagChain& chain, Tag& out);

}  // namespace qdx
