// Reading and printing times of a clip.
#include "cli/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace qdx::cli {

namespace {

// A field of digits with an optional fraction ("05", "3.25"); false for anything else.
bool decimal_field(const std::string& text, bool fraction_allowed, double* value) {
  if (text.empty()) return false;
  bool dot = false;
  size_t digits = 0;
  for (const char c : text) {
    if (c == '.' && fraction_allowed && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  // A lone "." gets through the loop, so at least one digit is required; "5." and ".5" both pass.
  if (digits == 0) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return true;
}

}  // namespace

bool parse_time(const std::string& text, double* seconds) {
  constexpr double kMaxSeconds = 1.0e9;
  double total = 0;
  if (text.find(':') == std::string::npos) {
    // Plain seconds: what strtod reads, whole ("1e3" too), finite and not negative.
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use, so comparing end with the full length
    // rejects trailing text such as "5s" and an embedded zero byte. The sign is tested as text
    // because "-0" gives a value that is not below zero, and because strtod would accept "+5" and
    // skip leading blanks.
    if (text.empty() || end != begin + text.size() || !std::isfinite(v) || v < 0 ||
        v > kMaxSeconds || text[0] == '-' || text[0] == '+' || std::isspace(text[0]) != 0) {
      return false;
    }
    total = v;
  } else {
    // [HH:]MM:SS[.frac]: whole hours and minutes, seconds with a fraction.
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at; (at = text.find(':', from)) != std::string::npos; from = at + 1) {
      fields.push_back(text.substr(from, at - from));
    }
    fields.push_back(text.substr(from));
    if (fields.size() > 3) return false;
    double value = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      const bool last = i + 1 == fields.size();
      if (!decimal_field(fields[i], last, &value)) return false;
      // The first field has no upper bound, so "90:00" is accepted as 5400 seconds.
      if (i > 0 && value >= 60) return false;  // minutes and seconds after a colon
      // Each further field moves the total up by a factor of 60: "1:02:03.04" goes 1, 62, 3723.04.
      total = total * 60 + value;
    }
    if (total > kMaxSeconds) return false;
  }
  // check_time() passes null because it only wants the verdict. The caller's value is left
  // untouched on every failure.
  if (seconds != nullptr) *seconds = total;
  return true;
}

std::string check_time(const std::string& text) {
  if (parse_time(text, nullptr)) return {};
  return "'" + text + "' is not a time (seconds, MM:SS.frac or HH:MM:SS.frac, up to 1e9 s)";
}

std::string format_time(double seconds) {
  // Written as a negated comparison so that not-a-number, which fails every comparison, becomes 0
  // along with the negatives.
  if (!(seconds >= 0)) seconds = 0;
  // Rounding once, before the split, lets a carry reach the minutes: 59.999 becomes 6000
  // hundredths and prints as "1:00.00", not "0:60.00".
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
