// A failure that an emulating host records for one of its callbacks, raised as an exception in
// the plug-in's own module.
#pragma once

#include <stdexcept>

namespace qdx {

// A host callback's failure of a type outside the standard exception family.
struct UnknownHostFailure {};

// After a call of the host's suite service: throws the failure the platform observer reports
// for it, a std::runtime_error with the host's text or an UnknownHostFailure; returns when
// there was none (always without an observer, as under a real host).
void raise_host_failure();

}  // namespace qdx
