// The per-file importer object: open file, host suites, scanner state and indices, metadata,
// decoders, MP3 decoder and the audio handler.
#pragma once

#include <cstdint>
#include <memory>

#include "container/scan_state.h"
#include "container/scanner.h"
#include "host/host_records.h"
#include "host/import_module.h"
#include "importer/audio_handler.h"
#include "importer/decoder_seam.h"
#include "platform/allocator.h"
#include "platform/file.h"

namespace qdx {

struct Mp3Decoder;
struct Vp6Instance;

// The scanner's events (the first key frame, the first MP3 audio) arrive through ScanEvents.
class ImporterQDX : public VtImportModule<ImporterQDX>, private ScanEvents {
 public:
  static constexpr uint32_t kNoFrame = 0xFFFFFFFFu;  // `last_decoded_frame` before any decode

  ImporterQDX();
  ~ImporterQDX() override;

  // Lifecycle (importer_qdx.cpp). file_ref is the host's 32-bit file handle field.
  int32_t open(VtFileHandle* file_ref, OpenRecord* record);  // 0, 2 or 4
  int32_t quiet(VtFileHandle* file_ref);                     // 0
  int32_t close(VtFileHandle* file_ref);                     // 0

  // File information (file_info.cpp): 0, 2, 6 or 30.
  int32_t get_info(FileInfoRecord* record);
  // Selector 45: writes `width` and `height`; 0.
  int32_t preferred_size(PreferredSizeRecord* record);

  // Audio (importer_audio.cpp).
  int32_t import_audio(AudioRequestRecord* request);  // 0, 1, 4, 11 or 38
  int32_t setup_mp3(uint32_t input_size) override;    // 0, 1 or the kit's answer
  // Makes the audio handler ready for `total_frames` sample frames of `audio_channels`
  // float samples from read_samples (file information's last step for audio).
  void configure_audio(int64_t total_frames);

  // Video (importer_video.cpp).
  int32_t get_frame(FrameRequestRecord* request);  // 0, 3 or 5

  // Scans the file's tag chain further (container/scanner.h): 0 or 2.
  int32_t scan(uint32_t video_target, uint32_t audio_target);
  ScanContext scan_context();

  void acquire_suites();
  void release_suites();

  // -- State. Public: the importer's parts in several files and their tests reach it. --------
  uint64_t modification_time = 0;
  std::unique_ptr<File> file;  // null while quiet or closed
  int32_t pixel_aspect_num = 1;
  int32_t pixel_aspect_den = 1;
  int32_t open_attribute = 0;

  const TimeSuite* time_suite = nullptr;
  const VPixCacheSuite* vpix_cache_suite = nullptr;
  const VPixSuite* vpix_suite = nullptr;
  const VPixCreatorSuite* vpix_creator_suite = nullptr;

  int64_t ticks_per_frame = 0;
  int64_t ticks_per_second = 0;

  ScanState scan_state;  // video_codec, audio_format, indices, width, height, ...
  StreamMetadata meta;   // duration (seconds) and frame_rate (frames per second)

  int32_t audio_channels = 0;
  double audio_sample_rate = 0.0;
  uint8_t parsed = 0;

  Vp6Instance* colour_decoder = nullptr;
  Vp6Instance* alpha_decoder = nullptr;
  const DecoderOps* decoder_ops = &vp6_decoder_ops();  // tests put stand-ins here
  uint32_t last_decoded_frame = kNoFrame;

  Mp3Decoder* mp3_decoder = nullptr;
  VtPtr audio_buffer = nullptr;
  uint32_t audio_buffer_size = 0;
  uint32_t audio_buffer_fill = 0;
  uint32_t audio_read_index = 0;
  AudioHandler audio_handler;

 private:
  // ScanEvents: the decoders on the first key frame and their size probe, the MP3 decoder.
  bool open_video(uint8_t codec) override;
  int32_t probe_frame_size(const uint8_t* frame, uint32_t length, int32_t* width,
                           int32_t* height) override;
  bool has_mp3_decoder() const override { return mp3_decoder != nullptr; }

  void release_audio();
  void close_file(VtFileHandle* file_ref);

  bool quiet_in_progress_ = false;
  bool suites_acquired_ = false;
};

}  // namespace qdx
