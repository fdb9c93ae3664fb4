// libFuzzer target: the whole plug-in through its entry point, loaded by the host emulator.
// The plug-in is the one built beside this target, or the one QDX_PLUGIN names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/entries.h"
#include "hostemu/host_emulator.h"

namespace {
qdx::hostemu::HostEmulator* g_host = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* env = std::getenv("QDX_PLUGIN");
  const std::string path = env != nullptr ? env : QDX_FUZZ_PLUGIN;
  g_host = new qdx::hostemu::HostEmulator();
  std::string error;
  if (!g_host->load(path, &error)) {
    std::fprintf(stderr, "fuzz_plugin: %s: %s\n", path.c_str(), error.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdx::fuzz::plugin_input(*g_host, data, size);
}
