// File header check and the backward search for the timestamp of the last video tag.

#include "container/scanner.h"
#include "container/tag_chain.h"
#include "platform/file.h"

namespace qdx {
namespace {

bool read_exact(File& f, uint8_t* buf, uint32_t n) {
  uint32_t got = 0;
  return f.Read(buf, n, &got) >= 0 && got == n;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Walks the previous-tag-size fields back from the end of the file to the last video tag.
// Every step moves strictly towards the start, so the walk ends on any input.
void find_last_video_timestamp(File& f, ScanState& state) {
  if (f.SetFilePointer(-4, File::kFromEnd) < 0) return;
  for (;;) {
    uint8_t field[4];
    if (!read_exact(f, field, 4)) return;
    const uint32_t s = be32(field);
    if (s > 0x7FFFFFFCu) return;
    int64_t at = 0;
    if (f.GetFilePointer(&at) < 0) return;
    const int64_t tag_start = at - (int64_t{s} + 4);
    if (tag_start < 0) return;
    if (f.SetFilePointer(tag_start, File::kFromStart) < 0) return;
    uint8_t hdr[11];
    if (!read_exact(f, hdr, 11)) return;
    if (hdr[0] == kTagVideo) {
      state.last_video_timestamp = parse_tag_header(hdr).timestamp;
      return;
    }
    if (s == 0) return;
    if (f.SetFilePointer(-15, File::kFromCurrent) < 0) return;
  }
}

}  // namespace

int32_t check_header(File* file, ScanState& state) {
  if (file == nullptr) return kContainerFailed;
  uint8_t hdr[kFileHeaderSize];
  uint32_t data_offset = 0;
  if (file->SetFilePointer(0, File::kFromStart) < 0 || !read_exact(*file, hdr, kFileHeaderSize) ||
      !parse_file_header(hdr, data_offset)) {
    return kContainerFailed;
  }
  state.resume_position = data_offset;
  // A file checked again after it changed must not keep the old file's timestamp.
  state.last_video_timestamp = 0;
  find_last_video_timestamp(*file, state);
  return kContainerOk;
}

}  // namespace qdx
