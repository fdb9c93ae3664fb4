// Alert texts: shown once per flag, to the observer or the system's diagnostic output.
#include "platform/alert.h"

#include <atomic>

#include "platform/observer.h"
#include "platform/os.h"

namespace qdx {

// NOLINTNEXTLINE(readability-non-const-parameter): the flag is set through an atomic_ref
bool ThrowAfterUnhandledExceptionAlert(unsigned char* shown, const char* text) noexcept {
  if (shown != nullptr && std::atomic_ref<unsigned char>(*shown).exchange(1) != 0) return false;
  if (text == nullptr) text = "";
  const QdxPlatformObserver* observer = platform_observer();
  bool taken = false;
  if (observer != nullptr && observer->alert_shown != nullptr) {
    try {
      taken = observer->alert_shown(text) != 0;
    } catch (...) {
      // An in-process observer broke its promise not to throw: the text still goes out below.
    }
  }
  if (!taken) os::alert_output(text);
  return false;
}

}  // namespace qdx
