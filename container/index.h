// Index records of the tag scanner: one entry per indexed video or audio tag.
#pragma once

#include <cstdint>

namespace qdx {

struct VideoIndexEntry {
  uint32_t timestamp = 0;  // milliseconds
  uint32_t size = 0;       // whole payload length
  int64_t offset = 0;      // file position of the payload's first byte
  uint32_t key_index = 0;  // entry of the key frame that governs this tag (itself for a key frame)
};

struct AudioIndexEntry {
  uint32_t timestamp = 0;  // milliseconds
  uint32_t size = 0;       // length of the MP3 bytes (payload minus its format byte)
  int64_t offset = 0;      // file position of the MP3 bytes
};

}  // namespace qdx
