// Boolean decoder initialisation (the decode operations are inline in the header).
#include "vp6/bool_decoder.h"

namespace qdx {

void bool_init(BoolDecoder& bd, const uint8_t* buffer, const uint8_t* end) {
  bd.reserved = 0;
  bd.range = 255;
  bd.buffer = buffer;
  bd.end = end;
  const uintptr_t avail = buffer < end ? static_cast<uintptr_t>(end - buffer) : 0;
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | (i < avail ? buffer[i] : 0u);
  bd.value = v;
  bd.bit_count = 8;
  bd.position = 4;
}

}  // namespace qdx
