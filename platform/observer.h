// An observer of the platform layer's alerts and memory service, for a host emulator that runs
// in the same process. A real host has none; then nothing is observed and nothing changes.
#pragma once

#include <cstddef>

extern "C" {

// Every function may be null. None may throw: the plug-in may be a library of its own whose
// exceptions cannot cross into the caller's module, nor the caller's into it.
struct QdxPlatformObserver {
  // An alert shown; nonzero when the observer took the text, which then goes nowhere else.
  int (*alert_shown)(const char* text);
  // Asked before each allocation or resize of the memory service; zero makes it fail.
  int (*allocation_allowed)(size_t size);
  // A memory-service block made (also the new address after a resize).
  void (*block_made)(void* block, size_t size);
  // A memory-service block freed (also the old address after a resize that moved it).
  void (*block_released)(void* block);
  // Asked after each call of the host's suite service: how that call failed when it stands for
  // a host callback that throws, which the plug-in then raises in its own module (an exception
  // cannot cross into it). 0: it did not; 1: an exception of the standard family whose text
  // goes to *text (valid until the next call); 2: an exception of any other type. A failure is
  // answered once.
  int (*host_call_failed)(const char** text);
};

// A process (an emulating host) exports a function of this type under the name below to
// observe every copy of the platform layer loaded into it.
using QdxPlatformObserverFn = const QdxPlatformObserver* (*)();

}  // extern "C"

namespace qdx {

inline constexpr char kPlatformObserverSymbol[] = "qdx_platform_observer";

// The observer installed below if any, else the one the process exports, else null. The
// process is asked once.
const QdxPlatformObserver* platform_observer() noexcept;

// Installs an observer for this copy of the platform layer in front of the exported one (null
// goes back to the exported one) and answers the one installed before. For in-process tests.
const QdxPlatformObserver* set_platform_observer(const QdxPlatformObserver* observer) noexcept;

}  // namespace qdx
