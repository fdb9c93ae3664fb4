// libFuzzer target: packet sequences through the VP6 decoder.
#include <cstddef>
#include <cstdint>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdx::fuzz::vp6_decode_input(data, size);
}
