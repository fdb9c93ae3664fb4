// Standard-allocator blocks of the picture output (the conversion record made on its own).
#pragma once

#include <cstdint>

namespace qdx {

// Null when memory is exhausted.
void* mem_alloc(uint32_t n);
void* mem_alloc_filled(uint32_t n, uint32_t fill);  // every byte = low 8 bits of fill
void mem_free(void* block);

}  // namespace qdx
