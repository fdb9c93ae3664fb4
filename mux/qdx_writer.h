// Writer of QDX files: header, tags with their previous-tag sizes, audio, video and script
// tags, and knobs for broken files. Builds the file in memory; write it out or take the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qdx::mux {

inline constexpr uint8_t kTagAudio = 8;
inline constexpr uint8_t kTagVideo = 9;
inline constexpr uint8_t kTagScript = 18;
inline constexpr uint8_t kTagSkipped = 20;

inline constexpr uint8_t kVideoKeyFrame = 0x10;  // frame type 1 in the high four bits
inline constexpr uint8_t kVideoInterFrame = 0x20;
inline constexpr uint8_t kCodecVp6 = 4;
inline constexpr uint8_t kCodecVp6Alpha = 5;

// Sound format byte of an MP3 audio tag: format 2, rate index, 16-bit samples, channels.
uint8_t mp3_sound_byte(uint32_t sample_rate, uint32_t channels);

// Where each tag landed in the file.
struct TagLayout {
  uint8_t type = 0;
  size_t size_field = 0;  // position of the previous-tag-size field before the tag
  size_t header = 0;      // position of the 11-byte tag header
  size_t payload = 0;     // position of the first payload byte
  size_t payload_size = 0;
  uint32_t timestamp = 0;
};

// Per-tag knobs for broken files.
struct TagOptions {
  std::optional<uint32_t> previous_size;  // written instead of the true previous-tag size
  std::optional<uint32_t> declared_size;  // data-size field instead of the payload length
  uint32_t stream_id = 0;
};

class QdxWriter {
 public:
  // Writes the 9-byte header; `header_size` is where the first tag-size field goes (bytes
  // between the header and that position are zero).
  explicit QdxWriter(uint32_t header_size = 9, uint8_t version = 1, uint8_t flags = 5);

  // Any tag; the payload is written as given.
  QdxWriter& tag(uint8_t type, uint32_t timestamp, std::span<const uint8_t> payload,
                 const TagOptions& opt = {});
  // Audio tag: the sound format byte, then the data.
  QdxWriter& audio(uint32_t timestamp, uint8_t sound_byte, std::span<const uint8_t> data,
                   const TagOptions& opt = {});
  // VP6 video tag: frame type and codec byte, the adjustment byte, the VP6 frame.
  QdxWriter& video_vp6(uint32_t timestamp, bool key, std::span<const uint8_t> frame,
                       uint8_t adjustment = 0, const TagOptions& opt = {});
  // VP6-with-alpha tag: type/codec byte, adjustment byte, 24-bit alpha offset, colour frame,
  // alpha frame. `alpha_offset` replaces the true offset (the colour frame's length).
  QdxWriter& video_vp6_alpha(uint32_t timestamp, bool key, std::span<const uint8_t> colour,
                             std::span<const uint8_t> alpha, uint8_t adjustment = 0,
                             std::optional<uint32_t> alpha_offset = std::nullopt,
                             const TagOptions& opt = {});
  QdxWriter& script(uint32_t timestamp, std::span<const uint8_t> payload,
                    const TagOptions& opt = {});
  // Appends bytes as they stand (garbage, partial tags).
  QdxWriter& raw(std::span<const uint8_t> bytes);

  // Writes the tag-size field after the last tag; `previous_size` replaces its value.
  QdxWriter& finish(std::optional<uint32_t> previous_size = std::nullopt);
  // Cuts the file to its first `size` bytes.
  QdxWriter& truncate(size_t size);

  const std::vector<uint8_t>& bytes() const { return out_; }
  const std::vector<TagLayout>& layout() const { return tags_; }
  // Throws std::runtime_error when the file cannot be written.
  void write_file(const std::string& path) const;

 private:
  void put_size_field(uint32_t value);

  std::vector<uint8_t> out_;
  std::vector<TagLayout> tags_;
  uint32_t previous_size_ = 0;  // size of the last tag written, header included
  bool field_pending_ = false;  // a tag was written and its tag-size field not yet
};

}  // namespace qdx::mux
