// libFuzzer target: packet sequences through the VP6 decoder. QDX_FUZZ_MAX_MACROBLOCKS raises
// (or lowers) the largest key frame decoded, for runs aimed at large sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/entries.h"

namespace {
int32_t max_macroblocks() {
  const char* env = std::getenv("QDX_FUZZ_MAX_MACROBLOCKS");
  return env != nullptr ? static_cast<int32_t>(std::strtol(env, nullptr, 10))
                        : qdx::fuzz::kMaxMacroblocks;
}
const int32_t g_max_macroblocks = max_macroblocks();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdx::fuzz::vp6_decode_input(data, size, g_max_macroblocks);
}
