// Alert texts: shown once per flag, logged, handed to the host's sink.
#include "platform/alert.h"

#include <cstdio>

namespace qdx {
namespace {
AlertSink g_sink = nullptr;
std::vector<std::string>& log() {
  static std::vector<std::string> texts;
  return texts;
}
}  // namespace

void set_alert_sink(AlertSink sink) { g_sink = sink; }

const std::vector<std::string>& shown_alerts() { return log(); }

void clear_shown_alerts() { log().clear(); }

bool ThrowAfterUnhandledExceptionAlert(unsigned char* shown, const std::string& text) {
  if (shown != nullptr && *shown != 0) return false;
  if (shown != nullptr) *shown = 1;
  try {
    log().push_back(text);
  } catch (...) {
    // Out of memory while logging: the alert still reaches the sink below.
  }
  if (g_sink != nullptr) {
    g_sink(text.c_str());
  } else {
    std::fputs(text.c_str(), stderr);
  }
  return false;
}

}  // namespace qdx
