// 32-bit IEEE float WAV writing.
#include "cli/wav_writer.h"

#include <cstring>

namespace qdx::cli {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Low half first, and put16 writes the low byte first, so 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The array reference accepts only four-character literals plus their terminator, which is not
// written.
void put_tag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

constexpr uint32_t kFormatIeeeFloat = 3;

}  // namespace

std::vector<uint8_t> wav_float_header(uint32_t channels, uint32_t sample_rate, uint64_t frames) {
  std::vector<uint8_t> out;
  out.reserve(58);
  if (channels == 0 || channels > 0xFFFF || sample_rate == 0) return out;
  const uint64_t frame_bytes = uint64_t{channels} * 4;
  // Dividing the limit keeps a huge frame count from overflowing the product, and guarantees that
  // data_bytes and the frame count both fit 32 bits below.
  if (frames > kWavMaxDataBytes / frame_bytes ||
      uint64_t{sample_rate} * frame_bytes > 0xFFFFFFFFull) {
    return out;
  }
  const auto data_bytes = static_cast<uint32_t>(frames * frame_bytes);
  put_tag(out, "RIFF");
  // The RIFF size leaves out its own 8-byte tag and size: 4 + 26 + 12 + 8 = 50 bytes of header,
  // plus the data. With kWavMaxDataBytes as the ceiling the sum cannot wrap.
  put32(out, 4 + (8 + 18) + (8 + 4) + 8 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, 18);
  put16(out, kFormatIeeeFloat);
  put16(out, channels);
  put32(out, sample_rate);
  put32(out, static_cast<uint32_t>(uint64_t{sample_rate} * frame_bytes));  // bytes per second
  put16(out, static_cast<uint32_t>(frame_bytes));                          // block align
  put16(out, 32);                                                          // bits per sample
  put16(out, 0);                                                           // no extension
  put_tag(out, "fact");
  put32(out, 4);
  put32(out, static_cast<uint32_t>(frames));
  put_tag(out, "data");
  put32(out, data_bytes);
  return out;
}

void wav_interleave(const std::vector<std::vector<float>>& channels, uint32_t frames,
                    std::vector<uint8_t>& out) {
  // Existing contents stay in place, so a header or earlier frames may already be in the buffer.
  const size_t start = out.size();
  out.resize(start + size_t{frames} * channels.size() * 4);
  uint8_t* p = out.data() + start;
  for (uint32_t f = 0; f < frames; ++f) {
    for (const std::vector<float>& ch : channels) {
      uint32_t bits;
      // Copies the float's bit pattern without converting its value; the shifts then fix the byte
      // order whatever the host's. Every channel must hold at least `frames` samples, since the
      // index is not checked.
      std::memcpy(&bits, &ch[f], 4);
      p[0] = static_cast<uint8_t>(bits & 0xFF);
      p[1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>((bits >> 16) & 0xFF);
      p[3] = static_cast<uint8_t>(bits >> 24);
      p += 4;
    }
  }
}

}  // namespace qdx::cli
