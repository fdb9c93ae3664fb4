// A header-only walk of the tag chain and the plug-in's nearest-entry rule for host times.
#include "cli/clip_survey.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "cli/time_text.h"
#include "common/muldiv.h"
#include "container/scan_state.h"
#include "container/tag_chain.h"
#include "common/utf8_file.h"

namespace qdx::cli {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// A failure before the header is accepted returns a survey with readable false and no entries.
// After that, pos stands on the 4-byte size field in front of a tag: from pos 9 the tag header
// starts at 13 and the payload at 24, and a payload of 100 bytes puts the next pos at 124.
ClipSurvey survey_clip(const std::string& path) {
  ClipSurvey s;
  std::FILE* raw = open_utf8(path, "rb");
  if (raw == nullptr) return s;
  const std::unique_ptr<std::FILE, FileCloser> f(raw);
  if (::fseeko(raw, 0, SEEK_END) != 0) return s;
  const off_t size = ::ftello(raw);
  // The comparison is signed, so it also catches the -1 of a failed ftello.
  if (size < 9 || ::fseeko(raw, 0, SEEK_SET) != 0) return s;
  s.file_size = static_cast<uint64_t>(size);
  uint8_t header[kFileHeaderSize];
  uint32_t data_offset = 0;
  if (std::fread(header, 1, kFileHeaderSize, raw) != kFileHeaderSize ||
      !parse_file_header(header, data_offset)) {
    return s;
  }
  s.readable = true;
  uint64_t pos = data_offset;
  bool video_started = false;
  for (;;) {
    // Tag-size field, 11-byte header and the payload's first byte.
    if (pos + 4 + 11 > s.file_size) {
      // Fewer bytes than a tag header after the last tag-size field is the normal end; a file
      // that stops before that field, or inside it, was cut.
      if (pos + 4 > s.file_size) s.cut_at = pos, s.needed = pos + 4;
      break;
    }
    uint8_t h[16] = {};
    if (::fseeko(raw, static_cast<off_t>(pos), SEEK_SET) != 0) break;
    const size_t got = std::fread(h, 1, sizeof h, raw);
    // Fifteen bytes are enough for an empty tag at the very end of the file, which has no payload
    // byte to read.
    if (got < 15) break;
    const TagHeader tag = parse_tag_header(h + kTagSizeFieldSize);
    const uint8_t type = tag.type;
    const uint32_t n = tag.size;
    const uint32_t ts = tag.timestamp;
    // An unknown type ends the walk without setting cut_at, so it is not reported as a cut file.
    if (type != kTagAudio && type != kTagVideo && type != kTagScript && type != kTagSkipped) break;
    const uint64_t end = pos + 4 + 11 + n;
    // With pos 124, a payload of 500 and a file of 400 bytes, cut_at becomes 128 and needed 639.
    if (end > s.file_size) {
      s.cut_at = pos + 4;
      s.needed = end;
      break;
    }
    const uint8_t first = n > 0 && got == 16 ? h[15] : 0;
    if (type == kTagVideo && n > 0) {
      const int codec = first & 15;
      // Bit 16 of the first payload byte marks a key frame. Once a VP6 key frame has started the
      // list, later video tags are added whatever their codec bits say.
      if (!video_started && (first & 16) != 0) video_started = codec == 4 || codec == 5;
      if (video_started) s.video.push_back(ts);
    } else if (type == kTagVideo && video_started) {
      // An empty video tag still takes an entry here, so the entries after it keep their index.
      s.video.push_back(ts);
    } else if (type == kTagAudio && n > 0 && (first & 0xF0) == 0x20) {
      s.audio.push_back(ts);
    }
    pos = end;
  }
  return s;
}

std::string cut_explanation(const ClipSurvey& survey) {
  if (!survey.readable || survey.cut_at == 0) return {};
  std::string text = "the file ends early: it has " + std::to_string(survey.file_size) +
                     " bytes and its tag at byte " + std::to_string(survey.cut_at) + " needs " +
                     std::to_string(survey.needed) + "; ";
  const size_t frames = survey.video.size();
  if (frames == 0) {
    text += "no whole video frame comes before it";
  } else {
    text += "the " + std::to_string(frames) + " video frame" + (frames == 1 ? "" : "s") +
            " before it (to " +
            format_time(static_cast<double>(survey.video.back() - survey.video.front()) / 1000.0) +
            ") are whole";
  }
  if (!survey.audio.empty()) {
    text += ", with " + std::to_string(survey.audio.size()) + " MP3 tags";
  }
  return text;
}

int64_t nearest_entry(const std::vector<uint32_t>& video, int64_t ticks, int64_t ticks_per_frame,
                      int64_t ticks_per_second) {
  const auto count = static_cast<int64_t>(video.size());
  if (count == 0 || ticks_per_frame <= 0 || ticks_per_second <= 0) return -1;
  // Negative times start at the first entry and times past the end at the last one.
  int64_t k = std::min(std::max<int64_t>(ticks / ticks_per_frame, 0), count - 1);
  // For stamps 0, 33, 67 and 100 ms, 33 ticks per frame, 1000 ticks per second and ticks 90, the
  // search starts at entry 2 (67 ms), walks forward to entry 3 and stays, since 10 ms is nearer
  // than 23 ms.
  const int64_t t = mul_div_sat(ticks, 1000, ticks_per_second);
  const auto d = [&](int64_t i) { return int64_t{video[size_t(i)] - video[0]}; };
  const auto e = [&](int64_t i) { return std::llabs(d(i) - t); };
  if (d(k) > t) {
    while (k > 0 && d(k) > t) --k;
    // The strict comparison keeps the entry where the walk stopped on a tie: the earlier one after
    // walking backward, the later one after walking forward.
    if (k + 1 < count && e(k + 1) < e(k)) ++k;
  } else if (d(k) < t) {
    while (d(k) < t && k + 1 < count) ++k;
    if (k > 0 && e(k - 1) < e(k)) --k;
  }
  return k;
}

}  // namespace qdx::cli
