// Raising a host callback's recorded failure in the plug-in's module.
#include "platform/host_failure.h"

#include "platform/observer.h"

namespace qdx {

void raise_host_failure() {
  const QdxPlatformObserver* observer = platform_observer();
  if (observer == nullptr || observer->host_call_failed == nullptr) return;
  const char* text = nullptr;
  const int kind = observer->host_call_failed(&text);
  if (kind == 1) throw std::runtime_error(text != nullptr ? text : "");
  if (kind != 0) throw UnknownHostFailure{};
}

}  // namespace qdx
