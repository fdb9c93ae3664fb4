// Stand-in for the host's unhandled-exception alert.
#pragma once

#include <string>
#include <vector>

namespace qdx {

// Shows text unless *shown is set, then sets it. Answers whether the caller is to throw the
// exception on; this stand-in always answers false.
bool ThrowAfterUnhandledExceptionAlert(unsigned char* shown, const std::string& text);

// Where shown alerts go besides the log below. The shell installs the host's alert service here
// when the host offers one; null falls back to standard error.
using AlertSink = void (*)(const char* text);
void set_alert_sink(AlertSink sink);

// Every text shown so far in this copy of the platform layer, in order.
const std::vector<std::string>& shown_alerts();
void clear_shown_alerts();

}  // namespace qdx
