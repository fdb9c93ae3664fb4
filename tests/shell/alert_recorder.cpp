// The in-process alert recorder.
#include "tests/shell/alert_recorder.h"

#include <cstring>
#include <new>

namespace qdx::test {
namespace {

// Leads the static callback, which gets no object pointer, to the living recorder; it is set
// before the observer is installed and cleared after the previous one is back.
AlertRecorder* g_active = nullptr;

}  // namespace

int AlertRecorder::shown(const char* text) {
  AlertRecorder* r = g_active;
  if (r == nullptr) return 0;
  if (r->fail) throw std::bad_alloc();
  if (r->count_ < kTexts) {
    // The last byte stays zero, so longer texts are cut but still terminated.
    std::strncpy(r->texts_[r->count_], text, kTextSize - 1);
  }
  ++r->count_;
  return 1;
}

AlertRecorder::AlertRecorder() {
  static constexpr QdxPlatformObserver kObserver{&AlertRecorder::shown, nullptr, nullptr, nullptr,
                                                 nullptr};
  g_active = this;
  previous_ = set_platform_observer(&kObserver);
}

AlertRecorder::~AlertRecorder() {
  set_platform_observer(previous_);
  g_active = nullptr;
}

}  // namespace qdx::test
