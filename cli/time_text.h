// Times as users type them and as the tool prints them.
#pragma once

#include <string>

namespace qdx::cli {

// Check of a time option's text: empty when it is a number of seconds from 0 to 1e9, else the
// reason. Not-a-number and infinities are refused (a range check alone lets "nan" through).
std::string check_seconds(const std::string& text);

// "m:ss.cc", or "h:mm:ss.cc" from one hour on.
std::string format_time(double seconds);

}  // namespace qdx::cli
