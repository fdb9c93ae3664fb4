// The unhandled-exception alert: shown once per flag, to the platform observer when one takes
// it, else to the system's diagnostic output.
#pragma once

namespace qdx {

// Shows text unless *shown is set, and sets it; the flag is tested and set in one atomic step,
// so that calls on several threads show it once. Allocates nothing. Answers whether the caller
// is to throw the exception on: always false, since no exception may cross the plug-in's
// boundary.
bool ThrowAfterUnhandledExceptionAlert(unsigned char* shown, const char* text) noexcept;

}  // namespace qdx
