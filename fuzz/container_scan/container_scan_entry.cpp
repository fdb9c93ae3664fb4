// Any bytes as a QDX file through the header check and incremental scans with the real
// decoder, and as a script-data payload.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "container/scanner.h"
#include "container/script_data.h"
#include "fuzz/entries.h"
#include "fuzz/scratch_file.h"
#include "importer/decoder_seam.h"
#include "platform/file.h"

namespace qdx::fuzz {
namespace {

// The importer's decoder set-up with the real decoder; the MP3 set-up answers what the input
// says, so that every branch of the end step runs.
struct Events final : ScanEvents {
  explicit Events(int32_t answer) : mp3_answer(answer) {}
  ~Events() override { destroy_decoders(vp6_decoder_ops(), &colour, &alpha); }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  bool open_video(uint8_t codec) override {
    return make_decoders(vp6_decoder_ops(), codec, &colour, &alpha);
  }
  int32_t probe_frame_size(const uint8_t* frame, uint32_t length, int32_t* w, int32_t* h) override {
    return vp6_decoder_ops().probe_size(colour, frame, length, w, h);
  }
  bool has_mp3_decoder() const override { return mp3; }
  int32_t setup_mp3(uint32_t) override {
    mp3 = mp3_answer == 0;
    return mp3_answer;
  }

  Vp6Instance* colour = nullptr;
  Vp6Instance* alpha = nullptr;
  int32_t mp3_answer;
  bool mp3 = false;
};

}  // namespace

int container_scan_input(const uint8_t* data, size_t size) {
  {
    // The payload in an exact-size heap block, so that any over-read is caught.
    auto copy = std::make_unique<uint8_t[]>(size);
    if (size != 0) std::memcpy(copy.get(), data, size);
    ScanState s;
    StreamMetadata m;
    read_script_data(s, m, copy.get(), size);
  }

  ScratchFile scratch;
  if (!scratch.create(data, size)) return 0;
  const std::string& path = scratch.path();
  const std::u16string wide(path.begin(), path.end());
  File file;
  if (file.Create(wide.c_str(), 1, 1, File::kOpenExisting, 1, false) == 0) {
    ScanState state;
    StreamMetadata meta;
    Events events(size > 9 ? data[9] % 6 : 0);
    if (check_header(&file, state) == 0) {
      ScanContext c;
      c.file = &file;
      c.state = &state;
      c.meta = &meta;
      c.events = &events;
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
  }
  return 0;
}

}  // namespace qdx::fuzz
