// Built into a test copy of the plug-in: a performance counter that jumps by pseudo-random
// steps of 0.1 to 40 ms, seeded from QDX_TEST_CLOCK_SEED, so that the decoders' adaptive
// postprocessing level changes from run to run the way it does on a loaded machine.
#include <cstdint>
#include <cstdlib>

#include "vp6/postproc_level.h"

namespace {

uint64_t g_now = 0;
uint64_t g_state = 1;

uint64_t jitter_read() {
  g_state = g_state * 6364136223846793005ull + 1442695040888963407ull;
  g_now += 100 + (g_state >> 33) % 40000;
  return g_now;
}

uint64_t jitter_frequency() { return 1000000; }

struct InstallJitter {
  InstallJitter() {
    // Read once while the library is loaded, before any decoder exists.
    if (const char* seed = std::getenv("QDX_TEST_CLOCK_SEED")) {  // NOLINT(concurrency-mt-unsafe)
      g_state = std::strtoull(seed, nullptr, 10);
    }
    qdx::postproc_set_clock(jitter_read, jitter_frequency);
  }
};

const InstallJitter g_install;

}  // namespace
