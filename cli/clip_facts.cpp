// Clip facts from one walk over the tag chain, reading tag headers and only the payload bytes
// the facts need, so that a large file is not read whole.
#include "cli/clip_facts.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "container/scan_state.h"
#include "container/tag_chain.h"
#include "container/video_payload.h"
#include "common/utf8_file.h"

namespace qdx::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The largest metadata payload read (an onMetaData object is a few hundred bytes).
constexpr uint32_t kMetadataBytes = 1 << 20;

bool read_at(std::FILE* f, uint64_t pos, uint8_t* out, size_t n) {
  return ::fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

}  // namespace

bool read_clip_facts(const std::string& path, ClipFacts& facts, std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(utf8_path(path), ec)) {
    reason = "is a directory";
    return false;
  }
  std::FILE* raw = open_utf8(path, "rb");
  if (raw == nullptr) {
    reason = std::generic_category().message(errno);
    return false;
  }
  const std::unique_ptr<std::FILE, FileCloser> f(raw);
  facts = ClipFacts{};
  const uint64_t size = std::filesystem::file_size(utf8_path(path), ec);
  uint8_t header[kFileHeaderSize];
  uint32_t offset = 0;
  if (ec || size < kFileHeaderSize || !read_at(raw, 0, header, sizeof header) ||
      !parse_file_header(header, offset)) {
    reason = "not a QDX file";
    return false;
  }
  facts.file_size = size;
  bool have_metadata = false;
  std::vector<uint8_t> payload;
  uint64_t pos = offset;
  // The chain ends as the container's walk ends it: at a tag header that is not whole, a payload
  // that does not fit or a type the chain does not carry.
  for (;;) {
    uint8_t h[kTagSizeFieldSize + kTagHeaderSize + 1];
    if (pos > size || size - pos < kTagSizeFieldSize + kTagHeaderSize) break;
    const size_t want = size - pos > sizeof h ? sizeof h : sizeof h - 1;
    if (!read_at(raw, pos, h, want)) {
      reason = "cannot be read";
      return false;
    }
    const TagHeader t = parse_tag_header(h + kTagSizeFieldSize);
    if (t.type != kTagAudio && t.type != kTagVideo && t.type != kTagScript && t.type != kTagSkipped)
      break;
    const uint64_t body = pos + kTagSizeFieldSize + kTagHeaderSize;
    if (t.size > size - body) break;
    const uint8_t first = want == sizeof h ? h[sizeof h - 1] : 0;
    if (t.type == kTagVideo && t.size > 0) {
      if (facts.video_tags == 0) {
        facts.codec_id = first & 0x0F;
        facts.first_video_ms = t.timestamp;
      }
      facts.last_video_ms = t.timestamp;
      if ((first >> 4) == 1) {
        facts.key_frames.push_back(facts.video_tags);
        if (!facts.have_key_header) {
          // Only the first key frame's payload is read whole (its split needs the alpha offset).
          payload.resize(t.size);
          VideoFrames frames;
          if (read_at(raw, body, payload.data(), payload.size()) &&
              split_video_payload(static_cast<uint8_t>(first & 0x0F), payload.data(),
                                  static_cast<uint32_t>(payload.size()), &frames) &&
              frames.colour != nullptr &&
              vp6_peek_frame(frames.colour, frames.colour_size, &facts.key_header) == 0) {
            facts.have_key_header = true;
          }
        }
      }
      ++facts.video_tags;
      facts.video_bytes += t.size;
    } else if (t.type == kTagAudio && t.size > 0) {
      if (facts.audio_tags == 0) {
        facts.sound_format = first >> 4;
        facts.first_audio_ms = t.timestamp;
      }
      facts.last_audio_ms = t.timestamp;
      ++facts.audio_tags;
      facts.audio_bytes += t.size;
    } else if (t.type == kTagScript && !have_metadata && t.size <= kMetadataBytes) {
      payload.resize(t.size);
      if (read_at(raw, body, payload.data(), payload.size())) {
        facts.metadata = read_script_fields(payload.data(), payload.size());
        have_metadata = !facts.metadata.empty();
      }
    }
    pos = body + t.size;
  }
  // What follows the last whole tag is its size field.
  facts.complete = pos + kTagSizeFieldSize >= size;
  return true;
}

}  // namespace qdx::cli
