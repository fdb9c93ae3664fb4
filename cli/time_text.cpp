// Reading and printing times of a clip.
#include "cli/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qdx::cli {

std::string check_seconds(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (text.empty() || end != begin + text.size() || !std::isfinite(v) || v < 0 || v > 1.0e9) {
    return "Value " + text + " is not a time from 0 to 1e9 seconds";
  }
  return {};
}

std::string format_time(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  const auto centis = static_cast<int64_t>(std::llround(seconds * 100));
  const int64_t cs = centis % 100, s = centis / 100 % 60, m = centis / 6000 % 60,
                h = centis / 360000;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s), static_cast<long long>(cs));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(m),
                  static_cast<long long>(s), static_cast<long long>(cs));
  }
  return text;
}

}  // namespace qdx::cli
