// Importer objects driven directly over the host emulator's services, on clips coded with the
// project's encoder; a decoder table that counts the calls into the VP6 decoder of this system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "importer/importer_qdx.h"
#include "tests/support/temp_file.h"

namespace qdx::test {

inline constexpr int32_t kClipWidth = 64;
inline constexpr int32_t kClipHeight = 48;

struct Packet {
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;  // empty for VP6 without alpha
  bool key = false;
};

// `count` pictures of a moving scene, a key frame every `keyint` (1: all key frames); the alpha
// plane, where there is one, of the scene's matte at alpha_w x alpha_h.
std::vector<Packet> encode_packets(int32_t count, int32_t keyint, bool with_alpha,
                                   int32_t alpha_w = kClipWidth, int32_t alpha_h = kClipHeight);

// A QDX file of the packets at the given timestamps (milliseconds), 25 fps in its metadata.
std::vector<uint8_t> qdx_bytes(const std::vector<Packet>& packets,
                               const std::vector<uint32_t>& timestamps);

// The real decoder's operations, counting the calls.
struct CountingDecoder {
  static inline int decodes = 0;
  static inline int hand_outs = 0;  // get-frame calls
  static void reset() { decodes = hand_outs = 0; }
  static const DecoderOps& ops();
};

// One importer object with the file opened (selector 39) and its information read (37).
struct DirectImporter {
  explicit DirectImporter(const std::string& path, const DecoderOps* ops = nullptr);
  ~DirectImporter();
  DirectImporter(const DirectImporter&) = delete;
  DirectImporter& operator=(const DirectImporter&) = delete;

  // Selector 47 for the frame at `ms`; the picture (top row first, `width` pixels a row) goes
  // into *picture when the request succeeds. The host frame is given back afterwards.
  int32_t frame_at_ms(int64_t ms, std::vector<uint32_t>* picture);
  int32_t frame_at_ticks(int64_t ticks, std::vector<uint32_t>* picture);

  hostemu::HostEmulator host;
  ImporterQDX q;
  VtFileHandle file_ref = kFileClosed;
  std::u16string path16;
  FileInfoRecord info{};
  int32_t open_result = -1;
  int32_t info_result = -1;
};

}  // namespace qdx::test
