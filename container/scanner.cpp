// Incremental tag scanner: walks the chain from the resume position, indexes video and audio
// tags, has the frame size probed on the first key frame and reads script data.
#include "container/scanner.h"

#include <vector>

#include "container/script_data.h"
#include "container/tag_chain.h"
#include "container/video_payload.h"
#include "platform/file.h"

namespace qdx {
namespace {

constexpr uint8_t kKeyFrameBit = 0x10;

// The open file with the position tracked here, so that a scan costs one read per field
// and one seek per skipped payload.
class Cursor {
 public:
  Cursor(File& f, int64_t at) : f_(f), at_(at) {}

  int64_t at() const { return at_; }

  // Answers the number of bytes read, or -1 when the read failed.
  int64_t read(uint8_t* buf, uint32_t n) {
    uint32_t got = 0;
    const int32_t r = f_.Read(buf, n, &got);
    at_ += got;
    return r < 0 ? -1 : int64_t{got};
  }

  bool skip(int64_t n) {
    if (f_.SetFilePointer(n, File::kFromCurrent) < 0) return false;
    at_ += n;
    return true;
  }

 private:
  File& f_;
  int64_t at_;
};

// Reads the rest of a payload whose first byte `b` was read already: `buf` holds the whole
// payload of `n` bytes (n > 0) afterwards. A size the file cannot hold fails before the buffer
// grows, so that a hostile 24-bit size costs no memory.
bool read_payload(Cursor& c, int64_t file_size, uint8_t b, uint32_t n, std::vector<uint8_t>& buf) {
  if (int64_t{n} - 1 > file_size - c.at()) return false;
  buf.resize(n);
  buf[0] = b;
  return n == 1 || c.read(buf.data() + 1, n - 1) == int64_t{n} - 1;
}

enum class Probe { kDone, kNoDecoder, kFailed };

// First key frame: has the decoders made for the codec and probes the frame size. Reads the
// rest of the payload when a decoder was made.
Probe probe_first_key_frame(ScanEvents* events, ScanState& s, Cursor& c, int64_t file_size,
                            uint8_t b, uint32_t n, std::vector<uint8_t>& buf) {
  s.video_codec = b & 0x0F;
  const bool vp6 = s.video_codec == kCodecVp6 || s.video_codec == kCodecVp6Alpha;
  if (!vp6 || events == nullptr || !events->open_video(s.video_codec)) return Probe::kNoDecoder;
  if (n == 0 || !read_payload(c, file_size, b, n, buf)) return Probe::kFailed;

  VideoFrames frames;
  if (!split_video_payload(s.video_codec, buf.data(), n, &frames)) return Probe::kFailed;
  // VP6 with alpha takes the frame size from the frame after the alpha offset.
  const bool alpha = s.video_codec == kCodecVp6Alpha;
  int32_t w = 0, h = 0;
  if (events->probe_frame_size(alpha ? frames.alpha : frames.colour,
                               alpha ? frames.alpha_size : frames.colour_size, &w, &h) != 0) {
    return Probe::kFailed;
  }
  const uint32_t pw = w > 0 ? static_cast<uint32_t>(w) : 0;
  const uint32_t ph = h > 0 ? static_cast<uint32_t>(h) : 0;
  if (s.width == 0 || pw < s.width) s.width = pw;
  if (s.height == 0 || ph < s.height) s.height = ph;
  return Probe::kDone;
}

// MP3 set-up once MP3 was found, with growing input sizes while the input is too small.
void settle_mp3(ScanEvents* events, ScanState& s) {
  int32_t r = 1;
  if (events != nullptr) {
    for (const uint32_t size : {1024u, 2048u, 4096u}) {
      r = events->setup_mp3(size);
      if (r != 4) break;
    }
  }
  if (r != 0) {
    s.audio_format = kAudioFailed;
    s.audio_index.clear();
    s.audio_count = 0;
  }
}

}  // namespace

int32_t scan(const ScanContext& ctx, uint32_t video_target, uint32_t audio_target) {
  ScanState& s = *ctx.state;
  if (s.scan_complete) return kContainerOk;
  if (ctx.file == nullptr) return kContainerFailed;
  File& file = *ctx.file;

  const uint32_t audio_count_before = s.audio_count;
  const int64_t file_size = static_cast<int64_t>(file.SizeOnDisk());
  s.video_index.resize(s.video_count);
  s.audio_index.resize(s.audio_count);
  uint32_t key_index = s.video_index.empty() ? 0 : s.video_index.back().key_index;
  uint32_t videos_seen = 0;
  uint32_t audios_seen = 0;
  std::vector<uint8_t> payload;

  auto store_counts = [&s] {
    s.video_count = static_cast<uint32_t>(s.video_index.size());
    s.audio_count = static_cast<uint32_t>(s.audio_index.size());
  };
  auto fail = [&] {
    store_counts();
    s.scan_complete = 1;
    return kContainerFailed;
  };

  if (s.resume_position > static_cast<uint64_t>(INT64_MAX) ||
      file.SetFilePointer(static_cast<int64_t>(s.resume_position), File::kFromStart) < 0) {
    return fail();
  }
  Cursor c(file, static_cast<int64_t>(s.resume_position));

  for (;;) {
    // The previous-tag-size field (not used here), the tag header and the payload's first
    // byte, in one read: a short read ends like the two reads it stands for.
    uint8_t fh[16];
    const int64_t got = c.read(fh, 16);
    if (got < 4) return fail();
    if (got < 16) {
      if (c.at() != file_size) return fail();
      s.scan_complete = 1;
      break;
    }
    const uint8_t* h = fh + 4;
    const TagHeader th = parse_tag_header(h);
    const uint8_t type = th.type;
    const uint32_t n = th.size;
    const uint32_t ts = th.timestamp;
    const uint8_t b = h[11];
    const int64_t pos = c.at();
    // One byte of the payload was read with the header: for an empty tag that byte belongs
    // to the next tag-size field and the skip of -1 steps back over it.
    int64_t skip = int64_t{n} - 1;
    const uint64_t next_field = static_cast<uint64_t>(pos + skip);

    if (type == kTagAudio) {
      if (s.audio_format == kAudioNone && n > 0) s.audio_format = b & 0xF0;
      // An empty tag carries no MP3 bytes (its length would wrap to 0xFFFFFFFF).
      if (s.audio_format == kAudioMp3 && n > 0) s.audio_index.push_back({ts, n - 1, pos});
      if (audio_target != 0 && ++audios_seen == audio_target) {
        s.resume_position = next_field;
        break;
      }
    } else if (type == kTagVideo) {
      if ((b & kKeyFrameBit) != 0) {
        key_index = static_cast<uint32_t>(s.video_index.size());
        if (s.video_codec == kCodecNone) {
          const Probe p = probe_first_key_frame(ctx.events, s, c, file_size, b, n, payload);
          if (p == Probe::kFailed) return fail();
          if (p == Probe::kDone) skip = 0;
          if (p == Probe::kNoDecoder) s.video_codec = kCodecUnsupported;
        }
      }
      if (s.video_codec == kCodecVp6 || s.video_codec == kCodecVp6Alpha) {
        s.video_index.push_back({ts, n, pos - 1, key_index});
      }
      if (video_target != 0 && ++videos_seen == video_target) {
        s.resume_position = next_field;
        break;
      }
    } else if (type == kTagScript) {
      // An empty script tag has nothing to read.
      if (n > 0) {
        if (!read_payload(c, file_size, b, n, payload)) return fail();
        if (ctx.meta != nullptr) read_script_data(s, *ctx.meta, payload.data(), n);
        skip = 0;
      }
    } else if (type != kTagSkipped) {
      s.scan_complete = 1;
      break;
    }
    if (skip != 0 && !c.skip(skip)) return fail();
  }

  // End step.
  store_counts();
  const bool has_decoder = ctx.events != nullptr && ctx.events->has_mp3_decoder();
  if (s.audio_format == kAudioMp3 && audio_count_before == 0 && !has_decoder) {
    settle_mp3(ctx.events, s);
  }
  return kContainerOk;
}

}  // namespace qdx
