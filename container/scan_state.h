// Per-file state of the container reader: stream states, both indices, scan position, metadata.
#pragma once

#include <cstdint>
#include <vector>

#include "container/index.h"

namespace qdx {

// Tag types of the chain.
inline constexpr uint8_t kTagAudio = 8;
inline constexpr uint8_t kTagVideo = 9;
inline constexpr uint8_t kTagScript = 18;
inline constexpr uint8_t kTagSkipped = 20;

// `video_codec` values.
inline constexpr uint8_t kCodecNone = 15;  // no key frame seen yet
inline constexpr uint8_t kCodecVp6 = 4;
inline constexpr uint8_t kCodecVp6Alpha = 5;
inline constexpr uint8_t kCodecUnsupported = 14;  // other codec, or no decoder could be made

// `audio_format` values (the high four bits of the first non-empty audio tag).
inline constexpr uint8_t kAudioNone = 15;
inline constexpr uint8_t kAudioMp3 = 0x20;
inline constexpr uint8_t kAudioFailed = 14;  // MP3 present, decoder set-up failed

// Result codes of check_header and scan.
inline constexpr int32_t kContainerOk = 0;
inline constexpr int32_t kContainerFailed = 2;

struct ScanState {
  uint8_t video_codec = kCodecNone;
  uint8_t audio_format = kAudioNone;
  // The vectors hold exactly `video_count` / `audio_count` entries between scans.
  std::vector<VideoIndexEntry> video_index;
  uint32_t video_count = 0;
  std::vector<AudioIndexEntry> audio_index;
  uint32_t audio_count = 0;
  // Held in 64 bits so that files past 4 GiB scan to their end.
  uint64_t resume_position = 0;
  uint8_t scan_complete = 0;
  uint32_t width = 0;  // shared by the metadata and the size probe: the smaller wins
  uint32_t height = 0;
  uint32_t last_video_timestamp = 0;

  // What a reopen of a changed file forgets: the indices and the scan progress. Stream
  // states, frame size and metadata stay.
  void forget_indices() {
    video_index.clear();
    audio_index.clear();
    video_count = 0;
    audio_count = 0;
    scan_complete = 0;
  }
};

// Stream properties of the onMetaData event besides the frame size (kept in ScanState).
struct StreamMetadata {
  double duration = 0.0;    // seconds
  double frame_rate = 0.0;  // frames per second
};

}  // namespace qdx
