// Boolean decoder initialisation (the decode operations are inline in the header).
#include "vp6/bool_decoder.h"

namespace qdx {

void bool_init(BoolDecoder& bd, const uint8_t* buffer, const uint8_t* end) {
  bd.range = 255;
  bd.value = 0;
  bd.count = -8;  // the top 8 bits are not loaded yet
  bd.start = buffer;
  bd.ptr = buffer;
  bd.end = buffer < end ? end : buffer;
  bool_fill(bd);
}

}  // namespace qdx
