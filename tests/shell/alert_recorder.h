// Alerts of the in-process platform layer kept in fixed storage, so that they can be recorded
// while every allocation fails.
#pragma once

#include <cstddef>
#include <string>

#include "platform/observer.h"

namespace qdx::test {

// Takes the alerts of this copy of the platform layer while it lives (one at a time). With
// `fail` set, the alert route itself throws instead of recording.
class AlertRecorder {
 public:
  static constexpr size_t kTexts = 4;
  static constexpr size_t kTextSize = 2048;

  AlertRecorder();
  ~AlertRecorder();
  AlertRecorder(const AlertRecorder&) = delete;
  AlertRecorder& operator=(const AlertRecorder&) = delete;

  size_t count() const { return count_; }
  std::string text(size_t i) const { return i < count_ && i < kTexts ? texts_[i] : ""; }
  void clear() { count_ = 0; }
  bool fail = false;

 private:
  static int shown(const char* text);

  char texts_[kTexts][kTextSize] = {};
  size_t count_ = 0;
  const QdxPlatformObserver* previous_;
};

}  // namespace qdx::test
