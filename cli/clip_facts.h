// What a QDX file holds, read from its tag chain: the counts, sizes, key frames, codec header
// fields and metadata that a media-info summary shows beside what the plug-in reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/script_fields.h"
#include "vp6/stream_info.h"

namespace qdx::cli {

struct ClipFacts {
  uint64_t file_size = 0;
  bool complete = true;  // the chain runs to the end of the file
  // Video tags.
  int64_t video_tags = 0;
  uint64_t video_bytes = 0;
  int32_t codec_id = 0;             // of the first video tag: 4 VP6, 5 VP6 with alpha
  std::vector<int64_t> key_frames;  // indices of the video tags that are key frames
  bool have_key_header = false;
  Vp6FrameInfo key_header;  // the first key frame's header
  uint32_t first_video_ms = 0, last_video_ms = 0;
  // Audio tags.
  int64_t audio_tags = 0;
  uint64_t audio_bytes = 0;
  int32_t sound_format = -1;  // of the first audio tag: 2 MP3
  uint32_t first_audio_ms = 0, last_audio_ms = 0;
  // The first onMetaData's fields.
  std::vector<ScriptField> metadata;
};

// Reads the whole file; false with the system's reason when it cannot be read or is no QDX file.
bool read_clip_facts(const std::string& path, ClipFacts& facts, std::string& reason);

}  // namespace qdx::cli
