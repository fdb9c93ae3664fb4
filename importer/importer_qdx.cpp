// The importer object's life: creation, open, quiet, close and the scans it runs.
#include "importer/importer_qdx.h"

#include <new>
#include <type_traits>

#include "importer/mp3_kit.h"
#include "platform/allocator.h"
#include "platform/host_failure.h"

namespace qdx {

ImporterQDX::ImporterQDX() = default;

ImporterQDX::~ImporterQDX() {
  // Also reached without a close (a failed open, or a host that drops the object): nothing the
  // object holds may outlive it.
  destroy_decoders(*decoder_ops, &colour_decoder, &alpha_decoder);
  // Runs whatever the audio format is, unlike in close(), which frees the audio only for MP3.
  release_audio();
  if (file) file->Close();
  file.reset();
  try {
    release_suites();
  } catch (...) {
    // A host whose release throws must not end the process from a destructor.
  }
}

// The decoders made here outlast quiet(); close() or the destructor destroys them.
bool ImporterQDX::open_video(uint8_t codec) {
  return make_decoders(*decoder_ops, codec, &colour_decoder, &alpha_decoder);
}

int32_t ImporterQDX::probe_frame_size(const uint8_t* frame, uint32_t length, int32_t* width,
                                      int32_t* height) {
  return decoder_ops->probe_size(colour_decoder, frame, length, width, height);
}

void ImporterQDX::acquire_suites() {
  SuiteService* service = suite_service_of(std_parms);
  if (service == nullptr || service->acquire_suite == nullptr || suites_acquired_) return;
  // Set before the first request, so if a host failure is thrown part-way, release_suites() still
  // gives back the suites already obtained.
  suites_acquired_ = true;
  auto acquire = [service](const char* name, int32_t version, auto*& into) {
    const void* suite = nullptr;
    const int32_t r = service->acquire_suite(name, version, &suite);
    // A suite the host refuses stays null, and users test for that: decode_to() answers 5 without
    // the frame suites.
    into = nullptr;
    raise_host_failure();
    if (r == 0) into = static_cast<std::remove_reference_t<decltype(into)>>(suite);
  };
  acquire(kVPixCreatorSuiteName, kVPixCreatorSuiteVersion, vpix_creator_suite);
  acquire(kVPixSuiteName, kVPixSuiteVersion, vpix_suite);
  acquire(kVPixCacheSuiteName, kVPixCacheSuiteVersion, vpix_cache_suite);
  acquire(kTimeSuiteName, kTimeSuiteVersion, time_suite);
}

void ImporterQDX::release_suites() {
  if (!suites_acquired_) return;
  // Cleared first, so a repeated call, such as the destructor's after a close, returns at once.
  suites_acquired_ = false;
  SuiteService* service = suite_service_of(std_parms);
  auto release = [service](const char* name, int32_t version, auto*& suite) {
    if (suite != nullptr && service != nullptr && service->release_suite != nullptr) {
      service->release_suite(name, version);
      raise_host_failure();
    }
    suite = nullptr;
  };
  release(kVPixCreatorSuiteName, kVPixCreatorSuiteVersion, vpix_creator_suite);
  release(kVPixSuiteName, kVPixSuiteVersion, vpix_suite);
  release(kVPixCacheSuiteName, kVPixCacheSuiteVersion, vpix_cache_suite);
  release(kTimeSuiteName, kTimeSuiteVersion, time_suite);
}

void ImporterQDX::close_file(VtFileHandle* file_ref) {
  if (file) file->Close();
  file.reset();
  // quiet() recognises this value and returns early.
  if (file_ref != nullptr) *file_ref = kFileClosed;
}

int32_t ImporterQDX::open(VtFileHandle* file_ref, OpenRecord* record) {
  acquire_suites();

  if (file) close_file(nullptr);  // opened twice without a quiet: the new handle wins
  file.reset(new (std::nothrow) File());
  if (!file) return kResultNoMemory;

  const uint32_t flags = record->read_write == 1 ? 3u : 1u;
  if (record->path == nullptr || file->Create(record->path, flags, flags, 8, 1, false) < 0) {
    close_file(file_ref);
    return kResultBadFile;
  }
  // The host's field only borrows the address; `file` keeps ownership, and close_file() overwrites
  // the field when the object goes.
  if (file_ref != nullptr) *file_ref = reinterpret_cast<VtFileHandle>(file.get());

  uint64_t time = 0;
  if (file->GetLastModificationTime(&time) >= 0) {
    // Zero means no time is known yet. With 100 stored, a file still at 100 keeps its indices,
    // while one at 120 loses them and has its header checked again below.
    if (modification_time != 0 && time != modification_time) {
      parsed = 0;
      scan_state.forget_indices();
      last_decoded_frame = kNoFrame;
    }
    modification_time = time;
  }

  // A reopen after quiet() ends here and keeps the scan's progress.
  if (parsed != 0) return kResultDone;
  const int32_t r = check_header(file.get(), scan_state);
  if (r != 0) {
    close_file(file_ref);
    return r;
  }
  open_attribute = record->open_attribute;
  parsed = 1;
  return kResultDone;
}

int32_t ImporterQDX::quiet(VtFileHandle* file_ref) {
  // The flag stops a nested call, should the host call back while the file or suites are being
  // released.
  if ((file_ref != nullptr && *file_ref == kFileClosed) || quiet_in_progress_) return kResultDone;
  quiet_in_progress_ = true;
  if (file) {
    uint64_t time = 0;
    // The time is taken while the file is still open, so the next open() compares against the
    // state at this point.
    if (file->GetLastModificationTime(&time) >= 0) modification_time = time;
  }
  close_file(file_ref);
  release_suites();
  quiet_in_progress_ = false;
  return kResultDone;
}

void ImporterQDX::release_audio() {
  // Clears the handle too, so has_mp3_decoder() then reports false.
  mp3_close(&mp3_decoder);
  VtDisposePtr(audio_buffer);
  audio_buffer = nullptr;
  audio_buffer_size = 0;
  audio_buffer_fill = 0;
}

int32_t ImporterQDX::close(VtFileHandle* file_ref) {
  parsed = 0;
  if (colour_decoder != nullptr) {
    scan_state.video_index.clear();
    scan_state.video_count = 0;
    // New decoders hold no picture. If 7 stayed here, a request for entry 8 with key entry 0 would
    // start decoding at 8 instead of 0.
    last_decoded_frame = kNoFrame;
    destroy_decoders(*decoder_ops, &colour_decoder, &alpha_decoder);
  }
  if (scan_state.audio_format == kAudioMp3) {
    scan_state.audio_index.clear();
    scan_state.audio_count = 0;
    release_audio();
  }
  quiet(file_ref);
  return kResultDone;
}

// The context borrows raw pointers, and `file` is replaced on each open, so scan() builds a new
// one per call.
ScanContext ImporterQDX::scan_context() {
  ScanContext ctx;
  ctx.file = file.get();
  ctx.state = &scan_state;
  ctx.meta = &meta;
  ctx.events = this;
  return ctx;
}

int32_t ImporterQDX::scan(uint32_t video_target, uint32_t audio_target) {
  // The qualified name is needed because the member scan() hides the free function.
  return ::qdx::scan(scan_context(), video_target, audio_target);
}

}  // namespace qdx
