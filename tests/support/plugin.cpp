// The built plug-in's path from the environment that ctest gives every test.
#include "tests/support/plugin.h"

#include <cstdlib>

namespace qdx::test {

std::string plugin_path() {
  const char* p = std::getenv("QDX_PLUGIN");  // NOLINT(concurrency-mt-unsafe)
  return p != nullptr ? p : "";
}

::testing::AssertionResult load_plugin(hostemu::HostEmulator& host) {
  const std::string path = plugin_path();
  if (path.empty()) return ::testing::AssertionFailure() << "QDX_PLUGIN is not set";
  std::string error;
  if (!host.load(path, &error)) {
    return ::testing::AssertionFailure() << "cannot load " << path << ": " << error;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qdx::test
