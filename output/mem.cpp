// Standard-allocator blocks for the conversion record.
#include <cstdlib>
#include <cstring>

#include "output/mem.h"

namespace qdx {

void* mem_alloc(uint32_t n) { return std::malloc(n); }

void* mem_alloc_filled(uint32_t n, uint32_t fill) {
  void* p = std::malloc(n);
  if (p != nullptr) std::memset(p, static_cast<int>(fill & 0xFFu), n);
  return p;
}

void mem_free(void* block) { std::free(block); }

}  // namespace qdx
