// The emulated host's suite service, Time and VPix suites, memory service and alert service.
#include "hostemu/host_suites.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qdx::hostemu {
namespace {

constexpr int32_t kSuiteOk = 0;
constexpr int32_t kSuiteError = -1;

int32_t time_ticks_per_second(int64_t* out) {
  if (out == nullptr) return kSuiteError;
  *out = kTicksPerSecond;
  return kSuiteOk;
}

int32_t time_ticks_per_frame(int32_t code, int64_t* out) {
  const int64_t t = ticks_per_frame_for(code);
  if (out == nullptr || t == 0) return kSuiteError;
  *out = t;
  return kSuiteOk;
}

int32_t create_frame(VtPixHandle* out, int32_t /*access*/, uint32_t format, int32_t width,
                     int32_t height, int32_t, int32_t, int32_t aspect_num, int32_t aspect_den) {
  if (out == nullptr) return kSuiteError;
  *out = nullptr;
  constexpr int32_t kMaxSide = 16384;
  if (format != kPixelFormatBgra32 || width <= 0 || height <= 0 || width > kMaxSide ||
      height > kMaxSide) {
    return kSuiteError;
  }
  auto frame = std::make_unique<VtPixFrame>();
  frame->width = width;
  frame->height = height;
  frame->row_pixels = (width + 15) & ~15;
  frame->pixel_format = format;
  frame->aspect_num = aspect_num;
  frame->aspect_den = aspect_den;
  frame->pixels.assign(static_cast<size_t>(frame->row_pixels) * static_cast<size_t>(height), 0);
  VtPixFrame* handle = frame.get();
  host_state().frames.emplace(handle, std::move(frame));
  host_state().last_frame = handle;
  *out = handle;
  return kSuiteOk;
}

int32_t dispose_frame(VtPixHandle frame) {
  HostState& s = host_state();
  if (s.last_frame == frame) s.last_frame = nullptr;
  return s.frames.erase(frame) != 0 ? kSuiteOk : kSuiteError;
}

int32_t pixel_address(VtPixHandle frame, int32_t /*access*/, char** out) {
  if (out == nullptr) return kSuiteError;
  auto it = host_state().frames.find(frame);
  if (it == host_state().frames.end()) return kSuiteError;
  *out = reinterpret_cast<char*>(it->second->pixels.data());
  return kSuiteOk;
}

void cache_op() {}

const TimeSuite kTimeSuite{time_ticks_per_second, time_ticks_per_frame};
const VPixCreatorSuite kCreatorSuite{create_frame};
const VPixSuite kVPixSuite{dispose_frame, pixel_address};
const VPixCacheSuite kCacheSuite{cache_op};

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
  const HostOptions& o = host_state().options;
  if (o.throw_unknown) throw 42;
  if (o.throw_on_acquire) throw std::runtime_error("host failure");
  if (suite == nullptr || name == nullptr) return kSuiteError;
  for (const KnownSuite& k : kSuites) {
    if (std::strcmp(k.name, name) == 0 && k.version == version) {
      *suite = k.suite;
      ++host_state().suites_held[name];
      return kSuiteOk;
    }
  }
  *suite = nullptr;
  return kSuiteError;
}

int32_t release_suite(const char* name, int32_t version) {
  if (host_state().options.throw_on_release) throw std::runtime_error("host failure");
  if (name == nullptr) return kSuiteError;
  for (const KnownSuite& k : kSuites) {
    if (std::strcmp(k.name, name) == 0 && k.version == version) {
      auto it = host_state().suites_held.find(name);
      if (it == host_state().suites_held.end() || it->second == 0) return kSuiteError;
      if (--it->second == 0) host_state().suites_held.erase(it);
      return kSuiteOk;
    }
  }
  return kSuiteError;
}

SuiteService g_suite_service{acquire_suite, release_suite};

bool allocation_allowed() {
  HostState& s = host_state();
  if (s.options.allocation_limit >= 0 && s.allocations >= s.options.allocation_limit) return false;
  ++s.allocations;
  return true;
}

VtPtr new_ptr(uint32_t size) {
  if (!allocation_allowed()) return nullptr;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) host_state().blocks[p] = size;
  return static_cast<VtPtr>(p);
}

VtPtr set_ptr_size(VtPtr* where, uint32_t size) {
  if (where == nullptr || *where == nullptr) return nullptr;
  HostState& s = host_state();
  auto it = s.blocks.find(*where);
  if (it == s.blocks.end() || !allocation_allowed()) return nullptr;
  void* p = std::realloc(*where, size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  s.blocks.erase(it);
  s.blocks[p] = size;
  *where = static_cast<VtPtr>(p);
  return *where;
}

void dispose_ptr(VtPtr block) {
  if (block == nullptr) return;
  if (host_state().blocks.erase(block) != 0) std::free(block);
}

void show_alert(const char* text) { host_state().alerts.emplace_back(text != nullptr ? text : ""); }

}  // namespace

int64_t ticks_per_frame_for(int32_t code) {
  switch (code) {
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

HostState& host_state() {
  static HostState state;
  return state;
}

void reset_host_state(const HostOptions& options) {
  HostState& s = host_state();
  for (auto& [p, size] : s.blocks) std::free(p);
  s = HostState{};
  s.options = options;
}

SuiteService* host_suite_service() { return &g_suite_service; }

MemoryService host_memory_service() { return MemoryService{new_ptr, set_ptr_size, dispose_ptr}; }

AlertService host_alert_service() { return AlertService{show_alert}; }

}  // namespace qdx::hostemu
