// libFuzzer target: QDX file images through the header check, the scanner and script data.
#include <cstddef>
#include <cstdint>

#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdx::fuzz::container_scan_input(data, size);
}
