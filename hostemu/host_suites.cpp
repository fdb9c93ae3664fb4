// The emulated host's suite service and its Time and VPix suites.
#include "hostemu/host_suites.h"

#include <cstring>

namespace qdx::hostemu {
namespace {

// Answers the plug-in's requests for suites and implements their operations. The callbacks receive
// no context argument, so those that need an emulator find it through current_host_state(), which
// prefers the one bound by a running call() and falls back to the thread's default.
// acquire_suite() hands out static tables and counts the holds by name, and release_suite() undoes
// one hold. Frames belong to the state's map, keyed by their own address, which is also the handle
// given to the plug-in.
constexpr int32_t kSuiteOk = 0;
constexpr int32_t kSuiteError = -1;

// Both are per thread, so emulators driven on different threads do not see each other's state.
thread_local HostState* t_current = nullptr;
thread_local HostState* t_default = nullptr;

int32_t time_ticks_per_second(int64_t* out) {
  if (out == nullptr) return kSuiteError;
  *out = kTicksPerSecond;
  return kSuiteOk;
}

int32_t time_ticks_per_frame(int32_t code, int64_t* out) {
  // Zero ticks marks an unknown rate code; the output is then left untouched.
  const int64_t t = ticks_per_frame_for(code);
  if (out == nullptr || t == 0) return kSuiteError;
  *out = t;
  return kSuiteOk;
}

int32_t create_frame(VtPixHandle* out, int32_t /*access*/, uint32_t format, int32_t width,
                     int32_t height, int32_t, int32_t, int32_t aspect_num, int32_t aspect_den) {
  if (out == nullptr) return kSuiteError;
  *out = nullptr;
  HostState* s = current_host_state();
  // Bounds the allocation below: at most 16384 x 16384 pixels of 4 bytes, which is 1 GiB.
  constexpr int32_t kMaxSide = 16384;
  if (s == nullptr || format != kPixelFormatBgra32 || width <= 0 || height <= 0 ||
      width > kMaxSide || height > kMaxSide) {
    return kSuiteError;
  }
  auto frame = std::make_unique<VtPixFrame>();
  frame->width = width;
  frame->height = height;
  // Rounds up to a multiple of 16: 720 stays 720, 721 becomes 736.
  frame->row_pixels = (width + 15) & ~15;
  frame->pixel_format = format;
  frame->aspect_num = aspect_num;
  frame->aspect_den = aspect_den;
  frame->pixels.assign(static_cast<size_t>(frame->row_pixels) * static_cast<size_t>(height), 0);
  // Taken before the move empties the pointer; the frame itself does not move, so the address
  // stays valid as key and handle.
  VtPixFrame* handle = frame.get();
  s->frames.emplace(handle, std::move(frame));
  *out = handle;
  return kSuiteOk;
}

int32_t dispose_frame(VtPixHandle frame) {
  HostState* s = current_host_state();
  // Erasing frees the frame; a handle that is unknown or already disposed erases nothing and
  // answers an error.
  return s != nullptr && s->frames.erase(frame) != 0 ? kSuiteOk : kSuiteError;
}

int32_t pixel_address(VtPixHandle frame, int32_t /*access*/, char** out) {
  HostState* s = current_host_state();
  if (out == nullptr || s == nullptr) return kSuiteError;
  auto it = s->frames.find(frame);
  if (it == s->frames.end()) return kSuiteError;
  *out = reinterpret_cast<char*>(it->second->pixels.data());
  return kSuiteOk;
}

void cache_op() {}

const TimeSuite kTimeSuite{time_ticks_per_second, time_ticks_per_frame};
const VPixCreatorSuite kCreatorSuite{create_frame};
const VPixSuite kVPixSuite{dispose_frame, pixel_address};
const VPixCacheSuite kCacheSuite{cache_op};

// A callback's failure, recorded for the plug-in to raise on its side; the call answers an error.
int32_t record_failure(HostState* s, int kind) {
  s->pending_failure = kind;
  s->failure_text = kind == 1 ? "host failure" : "";
  return kSuiteError;
}

struct KnownSuite {
  const char* name;
  int32_t version;
  const void* suite;
};
const KnownSuite kSuites[] = {
    {kTimeSuiteName, kTimeSuiteVersion, &kTimeSuite},
    {kVPixCreatorSuiteName, kVPixCreatorSuiteVersion, &kCreatorSuite},
    {kVPixSuiteName, kVPixSuiteVersion, &kVPixSuite},
    {kVPixCacheSuiteName, kVPixCacheSuiteVersion, &kCacheSuite},
};

int32_t acquire_suite(const char* name, int32_t version, const void** suite) {
  HostState* s = current_host_state();
  if (s == nullptr) return kSuiteError;
  // Forced failures come before the argument checks, and fail_unknown wins when both options are
  // set.
  if (s->options.fail_unknown) return record_failure(s, 2);
  if (s->options.fail_acquire) return record_failure(s, 1);
  if (suite == nullptr || name == nullptr) return kSuiteError;
  for (const KnownSuite& k : kSuites) {
    // The version must match exactly; a newer or older one is answered like an unknown name.
    if (std::strcmp(k.name, name) == 0 && k.version == version) {
      *suite = k.suite;
      ++s->suites_held[name];
      return kSuiteOk;
    }
  }
  *suite = nullptr;
  return kSuiteError;
}

int32_t release_suite(const char* name, int32_t version) {
  HostState* s = current_host_state();
  if (s == nullptr) return kSuiteError;
  if (s->options.fail_release) return record_failure(s, 1);
  if (name == nullptr) return kSuiteError;
  for (const KnownSuite& k : kSuites) {
    if (std::strcmp(k.name, name) == 0 && k.version == version) {
      auto it = s->suites_held.find(name);
      // A release without a matching hold is an error. Two acquires need two releases, and the
      // entry goes with the last one, so the map lists only suites still held.
      if (it == s->suites_held.end() || it->second == 0) return kSuiteError;
      if (--it->second == 0) s->suites_held.erase(it);
      return kSuiteOk;
    }
  }
  return kSuiteError;
}

SuiteService g_suite_service{acquire_suite, release_suite};

}  // namespace

int64_t ticks_per_frame_for(int32_t code) {
  switch (code) {
    // Multiplying first keeps the result exact: 2,400,000,000 x 1001 / 24000 = 100,100,000 ticks.
    // The product needs 64 bits.
    case kRate23976: return kTicksPerSecond * 1001 / 24000;
    case kRate24: return kTicksPerSecond / 24;
    case kRate25: return kTicksPerSecond / 25;
    case kRate2997: return kTicksPerSecond * 1001 / 30000;
    case kRate30: return kTicksPerSecond / 30;
    case kRate50: return kTicksPerSecond / 50;
    case kRate5994: return kTicksPerSecond * 1001 / 60000;
    case kRate60: return kTicksPerSecond / 60;
    default: return 0;
  }
}

HostState* current_host_state() { return t_current != nullptr ? t_current : t_default; }

// Keeps the earlier binding so that the destructor can restore it when calls nest, even between
// two emulators on one thread.
ThreadBinding::ThreadBinding(HostState* state) : previous_(t_current) { t_current = state; }

ThreadBinding::~ThreadBinding() { t_current = previous_; }

void adopt_as_thread_default(HostState* state) {
  // A later emulator on the same thread does not displace the default already set.
  if (t_default == nullptr) t_default = state;
}

void drop_as_thread_default(HostState* state) {
  // Clears the pointers only if they name this state, so destroying one emulator leaves another's
  // registration alone.
  if (t_default == state) t_default = nullptr;
  if (t_current == state) t_current = nullptr;
}

// One service record serves all emulators, since it holds only function pointers.
SuiteService* host_suite_service() { return &g_suite_service; }

}  // namespace qdx::hostemu
