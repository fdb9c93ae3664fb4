// A host emulator: loads an importer plug-in by path and drives it the way a host does, with
// the suite service and the Time and VPix suites; it sees the plug-in's alerts and memory
// blocks through the platform observer it exports. Several emulators may live in one process,
// each driven by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_records.h"

namespace qdx {

// A host frame: 32-bit pixels, rows padded to a multiple of 16 pixels, stored bottom-up (the
// picture's last row first in memory).
struct VtPixFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t row_pixels = 0;  // width rounded up to 16
  uint32_t pixel_format = 0;
  int32_t aspect_num = 0;
  int32_t aspect_den = 0;
  std::vector<uint32_t> pixels;  // row_pixels x height

  // Row y of the picture, counted from the top.
  const uint32_t* row(int32_t y) const {
    return pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(row_pixels);
  }
};

namespace hostemu {

// Fixed time base of the emulated host.
inline constexpr int64_t kTicksPerSecond = 2'400'000'000;
// Ticks of one frame for a host frame-rate code; 0 for an unknown code.
int64_t ticks_per_frame_for(int32_t rate_code);

// Makes one call of the plug-in's entry point for the emulator.
using EntryCaller = int32_t (*)(XImportEntryFn entry, int32_t selector, StdParms* std_parms,
                                void* param1, void* param2);

struct HostOptions {
  bool suite_service = true;  // false: the utility record answers no suite service
  // Every record byte the plug-in is told nothing about holds garbage (else zero).
  bool strict = true;
  // Suite-service callbacks that fail as a throwing host callback does, to exercise the
  // plug-in's exception guard. Nothing is thrown across the plug-in: the call answers an error
  // code and records the failure, which the plug-in's platform layer asks for through the
  // observer and raises in its own module, as a std::runtime_error("host failure") or, with
  // fail_unknown, an exception outside the standard family.
  bool fail_acquire = false;
  bool fail_unknown = false;  // acquire fails with an exception of no standard type
  bool fail_release = false;
  // The memory service's allocations and resizes fail once this many have succeeded (-1: never).
  int64_t allocation_limit = -1;
  // Makes every entry call (null: a plain call), for a test that calls the entry its own way,
  // such as with the stack shifted.
  EntryCaller entry_caller = nullptr;
};

struct CallLog {
  int32_t selector;
  int32_t result;
};

struct HostState;

// The host services act for the emulator whose call() runs on the calling thread; outside any
// call, for the first emulator made on that thread still alive (so that a test may drive an
// importer object in-process through std_parms()).
class HostEmulator {
 public:
  explicit HostEmulator(HostOptions options = {});
  ~HostEmulator();
  HostEmulator(const HostEmulator&) = delete;
  HostEmulator& operator=(const HostEmulator&) = delete;

  // dlopen of the plug-in, then selector 0 and selector 14 for index 0, 1, ... until it
  // answers 301. False with a reason when the library or its entry point is missing.
  bool load(const std::string& plugin_path, std::string* error);
  bool loaded() const { return entry_ != nullptr; }
  int32_t startup_result() const { return startup_result_; }
  const ImportInfoRecord& import_info() const { return import_info_; }
  const std::vector<FormatRecord>& formats() const { return formats_; }

  // Selector 39 for a new file (or the file of the current object again after quiet()).
  int32_t open(const std::string& path, bool read_write = false);
  int32_t reopen();
  // Selector 37; the record keeps whatever the caller prefilled except what the plug-in writes.
  int32_t info(FileInfoRecord* record);
  // Selector 45.
  int32_t preferred_size(int32_t* width, int32_t* height);
  // Selector 25 into one float buffer per channel.
  int32_t audio(int64_t position, int32_t count, float** buffers);
  // Selector 47; *frame is the host frame the plug-in made (null when it made none). Frames of
  // earlier requests are dropped first, so a frame stays valid until the next frame() call.
  int32_t frame(int64_t ticks, const VtPixFrame** frame, int32_t count_field = 1);
  int32_t quiet();  // selector 8
  int32_t close();  // selector 9; forgets the object
  // Selector 1 and dlclose. Closes an open object first.
  void unload();

  // Any selector with raw parameters.
  int32_t call(int32_t selector, void* param1, void* param2);

  void* object() const { return object_; }
  VtFileHandle file_handle() const { return file_ref_; }
  StdParms* std_parms() { return &std_parms_; }

  const std::vector<std::string>& alerts() const;
  const std::vector<CallLog>& calls() const { return calls_; }
  // Suites acquired and not yet released, by name.
  const std::map<std::string, int32_t>& suites_held() const;
  // Memory-service blocks the plug-in holds.
  size_t memory_blocks_held() const;
  size_t frames_made() const;
  // A new allocation limit (as HostOptions::allocation_limit), counted from now on.
  void set_allocation_limit(int64_t limit);

 private:
  uint8_t undefined_byte() const;

  HostOptions options_;
  void* library_ = nullptr;
  XImportEntryFn entry_ = nullptr;
  int32_t startup_result_ = 0;
  ImportInfoRecord import_info_{};
  std::vector<FormatRecord> formats_;

  std::unique_ptr<HostState> state_;
  StdParms std_parms_{};
  SuiteRecord suites_{};
  UtilityRecord utilities_{};

  std::u16string path_;
  bool read_write_ = false;
  void* object_ = nullptr;
  VtFileHandle file_ref_ = kFileClosed;
  std::vector<CallLog> calls_;
};

}  // namespace hostemu
}  // namespace qdx
