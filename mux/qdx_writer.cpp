// QDX file writer.
#include "mux/qdx_writer.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "common/utf8_file.h"

namespace qdx::mux {
namespace {

// Builds a QDX file in one growing byte vector, multi-byte numbers big-endian. The audio, video
// and script calls assemble a payload and hand it to tag(), which writes the size of the tag
// before, an 11-byte header and the payload. That size is remembered until the next tag or
// finish() writes it, so finish() belongs after the last tag. Nothing reaches disk before
// write_file().
void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }

void put24(std::vector<uint8_t>& out, uint32_t v) {
  put8(out, v >> 16);
  put8(out, v >> 8);
  put8(out, v);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put8(out, v >> 24);
  put24(out, v & 0xFFFFFF);
}

}  // namespace

// Rates between the steps take the next higher index, and anything above 22050 takes 3. 44100 Hz
// stereo gives 0x20 | 0x0C | 0x02 | 1 = 0x2F, 22050 Hz mono 0x2A.
uint8_t mp3_sound_byte(uint32_t sample_rate, uint32_t channels) {
  uint8_t rate = 3;
  if (sample_rate <= 5512) {
    rate = 0;
  } else if (sample_rate <= 11025) {
    rate = 1;
  } else if (sample_rate <= 22050) {
    rate = 2;
  }
  return static_cast<uint8_t>(0x20 | (rate << 2) | 0x02 | (channels > 1 ? 1 : 0));
}

QdxWriter::QdxWriter(uint32_t header_size, uint8_t version, uint8_t flags) {
  out_ = {'Q', 'D', 'X', version, flags};
  put32(out_, header_size);
  // Nine bytes are down by now, so a smaller header_size is stored in its field but cuts nothing
  // off.
  if (header_size > out_.size()) out_.resize(header_size, 0);
}

void QdxWriter::put_size_field(uint32_t value) { put32(out_, value); }

QdxWriter& QdxWriter::tag(uint8_t type, uint32_t timestamp, std::span<const uint8_t> payload,
                          const TagOptions& opt) {
  // Checked before the first byte is appended, so a refused payload leaves the writer as it was.
  if (payload.size() > 0xFFFFFF) throw std::length_error("tag payload longer than 2^24 - 1");
  TagLayout t;
  t.type = type;
  t.size_field = out_.size();
  put_size_field(opt.previous_size.value_or(field_pending_ ? previous_size_ : 0));
  t.header = out_.size();
  put8(out_, type);
  put24(out_, opt.declared_size.value_or(static_cast<uint32_t>(payload.size())) & 0xFFFFFF);
  put24(out_, timestamp & 0xFFFFFF);
  // The top byte follows the low 24 bits: 0x01020304 is stored as 02 03 04 01.
  put8(out_, timestamp >> 24);
  put24(out_, opt.stream_id);
  t.payload = out_.size();
  t.payload_size = payload.size();
  t.timestamp = timestamp;
  out_.insert(out_.end(), payload.begin(), payload.end());
  tags_.push_back(t);
  // Counts the real payload even when declared_size was written, so the next size field matches
  // the bytes unless it is overridden too.
  previous_size_ = static_cast<uint32_t>(11 + payload.size());
  field_pending_ = true;
  return *this;
}

QdxWriter& QdxWriter::audio(uint32_t timestamp, uint8_t sound_byte, std::span<const uint8_t> data,
                            const TagOptions& opt) {
  std::vector<uint8_t> p;
  p.reserve(data.size() + 1);
  p.push_back(sound_byte);
  p.insert(p.end(), data.begin(), data.end());
  return tag(kTagAudio, timestamp, p, opt);
}

QdxWriter& QdxWriter::video_vp6(uint32_t timestamp, bool key, std::span<const uint8_t> frame,
                                uint8_t adjustment, const TagOptions& opt) {
  std::vector<uint8_t> p;
  p.reserve(frame.size() + 2);
  p.push_back(static_cast<uint8_t>((key ? kVideoKeyFrame : kVideoInterFrame) | kCodecVp6));
  p.push_back(adjustment);
  p.insert(p.end(), frame.begin(), frame.end());
  return tag(kTagVideo, timestamp, p, opt);
}

QdxWriter& QdxWriter::video_vp6_alpha(uint32_t timestamp, bool key, std::span<const uint8_t> colour,
                                      std::span<const uint8_t> alpha, uint8_t adjustment,
                                      std::optional<uint32_t> alpha_offset, const TagOptions& opt) {
  std::vector<uint8_t> p;
  p.reserve(colour.size() + alpha.size() + 5);
  p.push_back(static_cast<uint8_t>((key ? kVideoKeyFrame : kVideoInterFrame) | kCodecVp6Alpha));
  p.push_back(adjustment);
  // The colour length is also where alpha begins, counted from the byte after this 3-byte field.
  put24(p, alpha_offset.value_or(static_cast<uint32_t>(colour.size())));
  p.insert(p.end(), colour.begin(), colour.end());
  p.insert(p.end(), alpha.begin(), alpha.end());
  return tag(kTagVideo, timestamp, p, opt);
}

QdxWriter& QdxWriter::script(uint32_t timestamp, std::span<const uint8_t> payload,
                             const TagOptions& opt) {
  return tag(kTagScript, timestamp, payload, opt);
}

QdxWriter& QdxWriter::raw(std::span<const uint8_t> bytes) {
  // Neither layout() nor the remembered size changes, so the next size field still describes the
  // last tag().
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

QdxWriter& QdxWriter::finish(std::optional<uint32_t> previous_size) {
  put_size_field(previous_size.value_or(field_pending_ ? previous_size_ : 0));
  field_pending_ = false;
  return *this;
}

QdxWriter& QdxWriter::truncate(size_t size) {
  if (size < out_.size()) out_.resize(size);
  return *this;
}

void QdxWriter::write_file(const std::string& path) const {
  std::FILE* f = open_utf8(path, "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  const bool ok = std::fwrite(out_.data(), 1, out_.size(), f) == out_.size();
  // fclose comes first in the condition so that it runs even after a short write: it flushes
  // buffered bytes, can fail itself, and has to close the file before the removal.
  if (std::fclose(f) != 0 || !ok) {
    // No partial file stays behind; a device or a link named as the output is left alone.
    std::error_code ec;
    // symlink_status looks at a link itself, not its target, and the error code keeps a failed
    // lookup from throwing in place of the error below.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
      std::remove(path.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace qdx::mux
