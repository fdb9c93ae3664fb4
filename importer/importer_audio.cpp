// Audio of the importer: MP3 set-up, the handler's configuration, the audio request and the
// sample source that decodes the indexed MP3 payloads one after another.
#include <algorithm>
#include <cstring>

#include "importer/audio_source.h"
#include "importer/importer_qdx.h"
#include "importer/mp3_kit.h"
#include "importer/mp3_setup.h"
#include "platform/allocator.h"

namespace qdx {

namespace {

constexpr int32_t kRawBlockBytes = 32768;
constexpr uint32_t kMinScanBatch = 500;

constexpr int32_t kSourceDone = 0;
constexpr int32_t kSourceNoMemory = 4;
constexpr int32_t kSourceFailed = 11;

// Sets up MP3 decoding as the scan does, with growing inputs while the input is too small.
int32_t set_up_decoder(ImporterQDX& q) {
  int32_t answer = kMp3InputTooShort;
  for (const uint32_t size : {1024u, 2048u, 4096u}) {
    answer = q.setup_mp3(size);
    if (answer != kMp3InputTooShort) break;
  }
  return answer;
}

int32_t source_thunk(void* owner, AudioHandler& /*handler*/, int64_t position,
                     int32_t frames_wanted, uint8_t* raw, int32_t* frames_got) {
  auto& q = *static_cast<ImporterQDX*>(owner);
  // Audio asked for from its start once payloads have been read (the clip played again): the
  // source starts over at the first MP3 payload with a fresh decoder, as the decoder's state
  // belongs to the payloads it was fed.
  if (position == 0 && q.audio_read_index != 0) {
    q.audio_read_index = 0;
    q.audio_buffer_fill = 0;
    if (set_up_decoder(q) != kMp3Ok) {
      *frames_got = 0;
      return kSourceFailed;
    }
  }
  // The handler hands over room for frames_wanted frames of 4-byte floats (sample type 6),
  // float-aligned; the kit writes them bytewise.
  return read_samples(q, frames_wanted, reinterpret_cast<float*>(raw), frames_got);
}

// Makes room for `needed` bytes in the memory-service block that holds the compressed input.
bool reserve_input(ImporterQDX& q, uint64_t needed) {
  if (needed > UINT32_MAX) return false;
  const auto size = static_cast<uint32_t>(std::max<uint64_t>(needed, 1));
  if (q.audio_buffer == nullptr) {
    q.audio_buffer = VtNewPtr(size);
    if (q.audio_buffer == nullptr) return false;
    q.audio_buffer_size = size;
    q.audio_buffer_fill = 0;
    return true;
  }
  if (q.audio_buffer_size >= size) return true;
  if (VtSetPtrSize(&q.audio_buffer, size) == nullptr) return false;
  q.audio_buffer_size = size;
  return true;
}

// One decode call on the input held; drops the bytes the kit took.
int32_t decode_held(ImporterQDX& q, float* output, uint32_t capacity, uint32_t* produced) {
  uint32_t consumed = 0;
  const auto* input = reinterpret_cast<const uint8_t*>(q.audio_buffer);
  const int32_t answer =
      mp3_decode(q.mp3_decoder, input, q.audio_buffer_fill, &consumed, output, capacity, produced);
  if (answer != kMp3Ok && answer != kMp3NeedMore) return answer;
  consumed = std::min(consumed, q.audio_buffer_fill);
  if (consumed != 0) {
    std::memmove(q.audio_buffer, q.audio_buffer + consumed, q.audio_buffer_fill - consumed);
    q.audio_buffer_fill -= consumed;
  }
  return kMp3Ok;
}

}  // namespace

int32_t ImporterQDX::setup_mp3(uint32_t input_size) {
  return mp3_setup(file.get(), scan_state.audio_index, input_size, &mp3_decoder, &audio_channels,
                   &audio_sample_rate);
}

void ImporterQDX::configure_audio(int64_t total_frames) {
  // A channel count the kit never reported leaves the handler unconfigured: requests answer 1.
  audio_handler.configure(audio_channels, 4, kSampleF32, total_frames, kRawBlockBytes,
                          kAudioSequential, &source_thunk, this);
}

int32_t ImporterQDX::import_audio(AudioRequestRecord* request) {
  if (request == nullptr) return kAudioBadRequest;
  return audio_handler.serve(request->position, request->count, request->buffers);
}

int32_t read_samples(ImporterQDX& q, int32_t frames_wanted, float* output, int32_t* frames_got) {
  *frames_got = 0;
  if (frames_wanted <= 0) return kSourceDone;
  if (q.mp3_decoder == nullptr || q.audio_channels <= 0 || output == nullptr) {
    return kSourceFailed;
  }
  const auto channels = static_cast<uint32_t>(q.audio_channels);
  const uint32_t capacity = channels * static_cast<uint32_t>(frames_wanted);
  ScanState& s = q.scan_state;

  for (;;) {
    if (q.audio_read_index >= s.audio_count) {
      if (s.scan_complete != 0) {
        // What the kit and the input block still hold comes out before the silence.
        if (q.audio_buffer != nullptr) {
          uint32_t produced = 0;
          const int32_t answer = decode_held(q, output, capacity, &produced);
          *frames_got = static_cast<int32_t>(produced / channels);
          if (answer != kMp3Ok) return kSourceFailed;
          if (produced != 0) return kSourceDone;
        }
        std::fill(output, output + capacity, 0.0f);
        *frames_got = frames_wanted;
        return kSourceDone;
      }
      const uint32_t needed = q.audio_read_index - s.audio_count + 1;
      const int32_t scanned = q.scan(std::max(needed, kMinScanBatch), 0);
      if (q.audio_read_index < s.audio_count) continue;
      // The chain broke before more audio came: the index ended early.
      if (scanned != 0) return kSourceFailed;
      // Either the chain ended cleanly (silence follows) or a stretch without audio was read:
      // look again.
      continue;
    }

    const AudioIndexEntry entry = s.audio_index[q.audio_read_index];
    if (!q.file || q.file->SetFilePointer(entry.offset, File::kFromStart) < 0) {
      return kSourceFailed;
    }
    ++q.audio_read_index;

    if (!reserve_input(q, uint64_t{q.audio_buffer_fill} + 2 * uint64_t{entry.size})) {
      return kSourceNoMemory;
    }
    uint32_t got = 0;
    if (q.file->Read(q.audio_buffer + q.audio_buffer_fill, entry.size, &got) < 0) {
      return kSourceFailed;
    }
    q.audio_buffer_fill += std::min(got, entry.size);

    uint32_t produced = 0;
    const int32_t answer = decode_held(q, output, capacity, &produced);
    *frames_got = static_cast<int32_t>(produced / channels);
    if (answer != kMp3Ok) return kSourceFailed;
    if (produced != 0) return kSourceDone;
  }
}

}  // namespace qdx
