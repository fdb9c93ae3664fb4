// Plain most-significant-bit-first bit writer.
#include "vp6enc/bit_writer.h"

namespace qdx {

// Gathers bits in `acc` and appends each completed byte to `bytes`; finishing flushes the
// remainder and leaves the writer empty for reuse.
void bit_write(BitWriter& w, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    w.acc = (w.acc << 1) | ((v >> i) & 1u);
    if (++w.count == 8) {
      w.bytes.push_back(static_cast<uint8_t>(w.acc));
      w.acc = 0;
      w.count = 0;
    }
  }
}

std::vector<uint8_t> bit_writer_finish(BitWriter& w) {
  // With 3 bits pending, 5 zeros follow.
  if (w.count > 0) bit_write(w, 0, static_cast<int>(8 - w.count));
  std::vector<uint8_t> out = std::move(w.bytes);
  w = BitWriter{};
  return out;
}

}  // namespace qdx
