// What the tag chain of a QDX file holds, read by the tool beside the plug-in: the video tags
// the plug-in indexes with their timestamps, the MP3 tags, and where and why the chain ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdx::cli {

struct ClipSurvey {
  bool readable = false;  // the file opened and starts with a QDX header
  uint64_t file_size = 0;
  // Timestamps (ms) of the video tags from the first VP6 key frame on, as the plug-in
  // indexes them; empty for a clip without VP6 video.
  std::vector<uint32_t> video;
  std::vector<uint32_t> audio;  // timestamps (ms) of the MP3 tags
  // Where the chain stops short: the offset of the tag that the file cuts, or 0 when every
  // tag is whole. `needed` is how far that tag reaches.
  uint64_t cut_at = 0;
  uint64_t needed = 0;
};

// Reads the tag headers of `path` (payloads are skipped). Every read is bounded by the file.
ClipSurvey survey_clip(const std::string& path);

// Why a clip the plug-in refused to describe cannot be read, in the words of the tag chain:
// "the file ends early: ..." when it was cut short; empty when the chain is whole.
std::string cut_explanation(const ClipSurvey& survey);

// The video entry the plug-in delivers for host time `ticks`, found as it finds it: from the
// entry at ticks / ticks_per_frame, backward or forward to the nearest timestamp (a tie goes
// to the entry on the side the search came from). -1 without video entries.
int64_t nearest_entry(const std::vector<uint32_t>& video, int64_t ticks, int64_t ticks_per_frame,
                      int64_t ticks_per_second);

}  // namespace qdx::cli
