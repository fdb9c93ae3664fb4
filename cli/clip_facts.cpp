// Clip facts from one walk over the tag chain.
#include "cli/clip_facts.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "container/scan_state.h"
#include "container/tag_chain.h"
#include "container/video_payload.h"

namespace qdx::cli {

bool read_clip_facts(const std::string& path, ClipFacts& facts, std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    reason = "is a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    reason = std::generic_category().message(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    reason = "cannot be read";
    return false;
  }
  facts = ClipFacts{};
  facts.file_size = bytes.size();
  TagChain chain;
  if (!tag_chain_begin(bytes.data(), bytes.size(), chain)) {
    reason = "not a QDX file";
    return false;
  }
  Tag tag;
  bool have_metadata = false;
  while (tag_chain_next(chain, tag)) {
    const TagHeader& h = tag.header;
    if (h.type == kTagVideo && h.size > 0) {
      const uint8_t first = tag.payload[0];
      if (facts.video_tags == 0) {
        facts.codec_id = first & 0x0F;
        facts.first_video_ms = h.timestamp;
      }
      facts.last_video_ms = h.timestamp;
      if ((first >> 4) == 1) {
        facts.key_frames.push_back(facts.video_tags);
        VideoFrames frames;
        if (!facts.have_key_header &&
            split_video_payload(static_cast<uint8_t>(first & 0x0F), tag.payload, h.size, &frames) &&
            vp6_peek_frame(frames.colour, frames.colour_size, &facts.key_header) == 0) {
          facts.have_key_header = true;
        }
      }
      ++facts.video_tags;
      facts.video_bytes += h.size;
    } else if (h.type == kTagAudio && h.size > 0) {
      if (facts.audio_tags == 0) {
        facts.sound_format = tag.payload[0] >> 4;
        facts.first_audio_ms = h.timestamp;
      }
      facts.last_audio_ms = h.timestamp;
      ++facts.audio_tags;
      facts.audio_bytes += h.size;
    } else if (h.type == kTagScript && !have_metadata) {
      facts.metadata = read_script_fields(tag.payload, h.size);
      have_metadata = !facts.metadata.empty();
    }
  }
  // The walk stops at a tag that does not fit; what follows the last tag is its size field.
  facts.complete = chain.pos + kTagSizeFieldSize >= bytes.size();
  return true;
}

}  // namespace qdx::cli
