// Any bytes as a QDX file through the header check and incremental scans with the real
// decoder, and as a script-data payload.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "container/scanner.h"
#include "container/script_data.h"
#include "fuzz/entries.h"
#include "platform/file.h"
#include "vp6/vp6.h"

namespace qdx::fuzz {

int container_scan_input(const uint8_t* data, size_t size) {
  {
    // The payload in an exact-size heap block, so that any over-read is caught.
    auto copy = std::make_unique<uint8_t[]>(size);
    if (size != 0) std::memcpy(copy.get(), data, size);
    ScanState s;
    StreamMetadata m;
    read_script_data(s, m, copy.get(), size);
  }

  const int fd = memfd_create("qdx_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::u16string wide(path.begin(), path.end());
  File file;
  if (file.Create(wide.c_str(), 1, 1, File::kOpenExisting, 1, false) == 0) {
    ScanState state;
    StreamMetadata meta;
    Vp6Instance* colour = nullptr;
    Vp6Instance* alpha = nullptr;
    bool mp3 = false;
    if (check_header(&file, state) == 0) {
      ScanContext c;
      c.file = &file;
      c.state = &state;
      c.meta = &meta;
      c.colour_decoder = &colour;
      c.alpha_decoder = &alpha;
      // The set-up answer comes from the input, so that every branch of the end step runs.
      const int32_t answer = size > 9 ? data[9] % 6 : 0;
      c.setup_mp3 = [&](uint32_t) {
        mp3 = answer == 0;
        return answer;
      };
      c.has_mp3_decoder = [&] { return mp3; };
      const uint32_t video_target = size > 10 ? data[10] % 8 : 0;
      const uint32_t audio_target = size > 11 ? data[11] % 8 : 0;
      for (int i = 0; i < 1000 && !state.scan_complete; ++i) {
        if (scan(c, video_target, audio_target) != 0) break;
      }
      // The index follows the file forwards; every entry names a key entry at or before it
      // that governs itself.
      const auto& video = state.video_index;
      for (size_t i = 0; i < video.size(); ++i) {
        const auto& e = video[i];
        if (e.key_index >= state.video_count || e.offset < 0 || e.key_index > i ||
            video[e.key_index].key_index != e.key_index ||
            (i > 0 && e.offset <= video[i - 1].offset)) {
          __builtin_trap();
        }
      }
      const auto& audio = state.audio_index;
      for (size_t i = 0; i < audio.size(); ++i) {
        if (audio[i].offset < 0 || (i > 0 && audio[i].offset <= audio[i - 1].offset)) {
          __builtin_trap();
        }
      }
    }
    vp6_destroy(alpha);
    vp6_destroy(colour);
  }
  close(fd);
  return 0;
}

}  // namespace qdx::fuzz
