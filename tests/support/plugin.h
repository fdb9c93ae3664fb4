// The built plug-in that the tests load: its path and a host emulator with it loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hostemu/host_emulator.h"

namespace qdx::test {

// Path of the built plug-in, from QDX_PLUGIN (empty when that is not set).
std::string plugin_path();

// Loads the built plug-in into `host`; a failure says why.
::testing::AssertionResult load_plugin(hostemu::HostEmulator& host);

}  // namespace qdx::test
