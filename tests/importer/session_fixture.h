// Clips for the importer through the built plug-in: small VP6 frames that carry an identity in
// their picture, temporary files, and a host session over the built plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostemu/host_emulator.h"
#include "mux/qdx_writer.h"
#include "tests/support/temp_file.h"
#include "vp6enc/writer.h"

namespace qdx::hosted {

// Frames of 2 x 1 macroblocks (32 x 16 pixels). Frame `id` shows two flat luma levels, id % 16
// on the left and id / 16 % 16 on the right, so ids below 256 tell their pictures apart.
constexpr int32_t kFrameWidth = 32;
constexpr int32_t kFrameHeight = 16;

class IdFrames {
 public:
  // A key frame, or an inter frame of intra macroblocks (it needs no reference picture but is
  // decoded only after a key frame).
  std::vector<uint8_t> frame(uint32_t id, bool key);
  // The id whose picture the host frame shows, or -1 when it is none of them.
  static int32_t id_of(const VtPixFrame& frame);

 private:
  Vp6Writer writer_;
};

using test::TempFile;

// The plug-in loaded, a file opened (selector 39) and its information asked (selector 37)
// into a record prefilled with canary bytes.
struct Session {
  explicit Session(const std::string& path, hostemu::HostOptions options = {});
  hostemu::HostEmulator host;
  int32_t open = -1;
  int32_t info = -1;
  FileInfoRecord record;
};

inline constexpr unsigned char kCanary = 0xA5;

// Whether the plug-in wrote the `size` bytes at `offset` of a canary-filled record.
bool written(const FileInfoRecord& record, size_t offset, size_t size);

int64_t ticks_of_ms(int64_t ms);

// Mean absolute difference per byte (B, G, R and A) of two pictures of 32-bit pixels.
double mean_error(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

}  // namespace qdx::hosted
