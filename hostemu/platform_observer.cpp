// What the emulated host exports for the plug-in's platform layer to find: the observer through
// which the emulator sees the alerts shown and the memory-service blocks, fails allocations on
// request and hands over the failures its callbacks record. Each event goes to the emulator
// whose call runs on the calling thread.
#include <new>

#include "hostemu/host_suites.h"
#include "platform/observer.h"

namespace qdx::hostemu {
namespace {

int alert_shown(const char* text) noexcept {
  HostState* s = current_host_state();
  if (s == nullptr) return 0;
  try {
    s->alerts.emplace_back(text != nullptr ? text : "");
  } catch (...) {
    return 0;  // no room to keep it: the platform layer writes it out instead
  }
  return 1;
}

int allocation_allowed(size_t /*size*/) noexcept {
  HostState* s = current_host_state();
  if (s == nullptr) return 1;
  if (s->options.allocation_limit >= 0 && s->allocations >= s->options.allocation_limit) return 0;
  ++s->allocations;
  return 1;
}

void block_made(void* block, size_t size) noexcept {
  HostState* s = current_host_state();
  if (s == nullptr) return;
  try {
    s->blocks[block] = size;
  } catch (...) {
    // Untracked: memory_blocks_held() undercounts, which the tests that check it would show.
  }
}

void block_released(void* block) noexcept {
  HostState* s = current_host_state();
  if (s != nullptr) s->blocks.erase(block);
}

int host_call_failed(const char** text) noexcept {
  HostState* s = current_host_state();
  if (s == nullptr || s->pending_failure == 0) return 0;
  const int kind = s->pending_failure;
  s->pending_failure = 0;
  if (text != nullptr) *text = s->failure_text.c_str();
  return kind;
}

const QdxPlatformObserver kObserver{alert_shown, allocation_allowed, block_made, block_released,
                                    host_call_failed};

}  // namespace
}  // namespace qdx::hostemu

// Exported from every executable that links the emulator (see CMakeLists.txt).
#if defined(_WIN32)
extern "C" __declspec(dllexport) const QdxPlatformObserver* qdx_platform_observer() {
#else
extern "C" __attribute__((visibility("default"))) const QdxPlatformObserver*
qdx_platform_observer() {
#endif
  return &qdx::hostemu::kObserver;
}
