// Loading the plug-in and the host's sequence of selector calls.
#include "hostemu/host_emulator.h"

#include "hostemu/host_suites.h"
#include "hostemu/library_loader.h"
#include "hostemu/strict_records.h"
#include "platform/observer.h"
#include "platform/strings.h"

// Loads a plug-in library, resolves its entry point and sends it selector calls, all of which pass
// through call(), where this emulator's state is bound to the thread so that suite callbacks can
// find it. load() sends startup and then lists the formats; open() comes before the requests that
// work on a file. The plug-in's object pointer travels in each record's private data: reopen() and
// info() take back what the plug-in left there, while the other requests only pass it on. unload()
// closes an open object and sends shutdown while the library is still mapped.
extern "C" const QdxPlatformObserver* qdx_platform_observer();

namespace qdx::hostemu {
namespace {

SuiteService* suite_service_with() { return host_suite_service(); }
SuiteService* no_suite_service() { return nullptr; }

constexpr int kMaxFormats = 64;  // a plug-in that never answers 301 stops here

}  // namespace

HostEmulator::HostEmulator(HostOptions options)
    : options_(options), state_(std::make_unique<HostState>()) {
  state_->options = options_;
  // The export the plug-in looks for; a call keeps it in every program that links the emulator.
  static_cast<void>(qdx_platform_observer());
  adopt_as_thread_default(state_.get());
  // The fills cover whole records, so they come before the links are set; in the reverse order
  // they would overwrite the chain to the suite service.
  fill_undefined(std_parms_, undefined_byte());
  fill_undefined(suites_, undefined_byte());
  fill_undefined(utilities_, undefined_byte());
  utilities_.get_suite_service = options_.suite_service ? suite_service_with : no_suite_service;
  suites_.utilities = &utilities_;
  std_parms_.suites = &suites_;
}

HostEmulator::~HostEmulator() {
  // Shutdown may still call the host's suites, so the state stays registered until unload() has
  // returned.
  unload();
  drop_as_thread_default(state_.get());
}

uint8_t HostEmulator::undefined_byte() const { return options_.strict ? kGarbageByte : 0; }

bool HostEmulator::load(const std::string& plugin_path, std::string* error) {
  if (library_ != nullptr) unload();
  library_ = load_library(plugin_path, error);
  if (library_ == nullptr) return false;
  entry_ = reinterpret_cast<XImportEntryFn>(library_symbol(library_, "xImportEntry"));
  if (entry_ == nullptr) {
    if (error != nullptr) *error = "no xImportEntry in " + plugin_path;
    // unload() returns at once when entry_ is null, so the library is released here directly.
    unload_library(library_);
    library_ = nullptr;
    return false;
  }
  import_info_ = ImportInfoRecord{};
  fill_undefined(import_info_, undefined_byte());
  // The answer is only stored: load() goes on and returns true whatever it is, so a caller who
  // cares checks startup_result().
  startup_result_ = call(kSelStartup, &import_info_, nullptr);
  formats_.clear();
  // The index itself travels as the pointer value, and any answer but kResultDone ends the list.
  // With two formats, indexes 0 and 1 are stored and index 2 stops the loop.
  for (intptr_t index = 0; index < kMaxFormats; ++index) {
    FormatRecord record{};
    fill_undefined(record, undefined_byte());
    const int32_t r = call(kSelDescribeFormat, reinterpret_cast<void*>(index), &record);
    if (r != kResultDone) break;
    formats_.push_back(record);
  }
  return true;
}

int32_t HostEmulator::call(int32_t selector, void* param1, void* param2) {
  // Without a loaded plug-in the call is refused and leaves no entry in the log.
  if (entry_ == nullptr) return kResultUnsupported;
  const ThreadBinding binding(state_.get());
  const int32_t r = options_.entry_caller != nullptr
                        ? options_.entry_caller(entry_, selector, &std_parms_, param1, param2)
                        : entry_(selector, &std_parms_, param1, param2);
  calls_.push_back({selector, r});
  return r;
}

int32_t HostEmulator::open(const std::string& path, bool read_write) {
  if (object_ != nullptr) close();
  path_ = MakeUtf16String(path);
  read_write_ = read_write;
  return reopen();
}

int32_t HostEmulator::reopen() {
  OpenRecord record{};
  fill_undefined(record, undefined_byte());
  record.path = path_.c_str();
  // Null for a new file, since open() has closed any earlier object; after quiet() it is the
  // existing object, which lets the plug-in resume it.
  record.private_data = object_;
  record.read_write = read_write_ ? 1 : 0;
  record.open_attribute = 0;
  const int32_t r = call(kSelOpen, &file_ref_, &record);
  // Taken back even when the call fails, so that an object the plug-in left in the record can
  // still be closed.
  object_ = record.private_data;
  return r;
}

int32_t HostEmulator::info(FileInfoRecord* record) {
  fill_undefined(*record, undefined_byte());
  record->private_data = object_;
  const int32_t r = call(kSelGetInfo, &file_ref_, record);
  object_ = record->private_data;
  return r;
}

int32_t HostEmulator::preferred_size(int32_t* width, int32_t* height) {
  PreferredSizeRecord record{};
  fill_undefined(record, undefined_byte());
  record.private_data = object_;
  // A size still at -1 afterwards shows that the plug-in did not write it.
  record.width = -1;
  record.height = -1;
  const int32_t r = call(kSelPreferredSize, &record, nullptr);
  if (width != nullptr) *width = record.width;
  if (height != nullptr) *height = record.height;
  return r;
}

int32_t HostEmulator::audio(int64_t position, int32_t count, float** buffers) {
  // No garbage fill here, because every field of this record is set below.
  AudioRequestRecord record{};
  record.position = position;
  record.count = count;
  record.buffers = buffers;
  record.private_data = object_;
  return call(kSelImportAudio, &file_ref_, &record);
}

int32_t HostEmulator::frame(int64_t ticks, const VtPixFrame** frame, int32_t count_field) {
  // Frames handed out before are the host's to drop: keep only the one made now.
  state_->frames.clear();
  VtPixHandle handle = nullptr;
  FrameRequestRecord record{};
  fill_undefined(record, undefined_byte());
  record.private_data = object_;
  record.time = ticks;
  record.count = count_field;
  record.out_frame = &handle;
  const int32_t r = call(kSelGetFrame, &file_ref_, &record);
  if (frame != nullptr) {
    // The handle is looked up, not dereferenced, so a null or unknown one yields a null frame.
    auto it = state_->frames.find(handle);
    *frame = it != state_->frames.end() ? it->second.get() : nullptr;
  }
  return r;
}

int32_t HostEmulator::quiet() { return call(kSelQuiet, &file_ref_, object_); }

int32_t HostEmulator::close() {
  const int32_t r = call(kSelClose, &file_ref_, object_);
  object_ = nullptr;
  return r;
}

void HostEmulator::unload() {
  // Makes a second unload harmless, as when the destructor follows an explicit one.
  if (entry_ == nullptr) return;
  if (object_ != nullptr) close();
  call(kSelShutdown, nullptr, nullptr);
  // Cleared only after close and shutdown, because call() refuses to run without an entry point.
  entry_ = nullptr;
  unload_library(library_);
  library_ = nullptr;
}

const std::vector<std::string>& HostEmulator::alerts() const { return state_->alerts; }

const std::map<std::string, int32_t>& HostEmulator::suites_held() const {
  return state_->suites_held;
}

size_t HostEmulator::memory_blocks_held() const { return state_->blocks.size(); }

size_t HostEmulator::frames_made() const { return state_->frames.size(); }

void HostEmulator::set_allocation_limit(int64_t limit) {
  // Changes the state's copy of the options, and the count restarts at zero: a limit of 3 allows
  // three more successes.
  state_->options.allocation_limit = limit;
  state_->allocations = 0;
}

}  // namespace qdx::hostemu
