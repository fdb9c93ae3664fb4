// Times as users type them and as the tool prints them.
#pragma once

#include <string>

namespace qdx::cli {

// A time as users type it: seconds ("90", "2.5"), MM:SS.frac ("1:30.5") or HH:MM:SS.frac
// ("1:02:03.04"), from 0 to 1e9 seconds; minutes and seconds after a colon below 60. False for
// anything else (not-a-number, infinities, signs, exponents after a colon, empty fields).
bool parse_time(const std::string& text, double* seconds);

// Check of a time option's text for the parser: empty when parse_time() takes it, else the
// reason.
std::string check_time(const std::string& text);

// "m:ss.cc", or "h:mm:ss.cc" from one hour on.
std::string format_time(double seconds);

}  // namespace qdx::cli
