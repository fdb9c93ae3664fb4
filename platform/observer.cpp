// Finding the platform observer: the installed one, else the one the process exports.
#include "platform/observer.h"

#include <atomic>

#include "platform/os.h"

namespace qdx {
namespace {

std::atomic<const QdxPlatformObserver*> g_installed{nullptr};

const QdxPlatformObserver* exported_observer() noexcept {
  // Looked up once; the initialisation of a local static is safe under threads.
  static const QdxPlatformObserver* const observer = [] {
    void* symbol = os::process_symbol(kPlatformObserverSymbol);
    if (symbol == nullptr) return static_cast<const QdxPlatformObserver*>(nullptr);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the loader answers void*
    const auto get = reinterpret_cast<QdxPlatformObserverFn>(symbol);
    return get();
  }();
  return observer;
}

}  // namespace

const QdxPlatformObserver* platform_observer() noexcept {
  const QdxPlatformObserver* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? installed : exported_observer();
}

const QdxPlatformObserver* set_platform_observer(const QdxPlatformObserver* observer) noexcept {
  return g_installed.exchange(observer, std::memory_order_acq_rel);
}

}  // namespace qdx
