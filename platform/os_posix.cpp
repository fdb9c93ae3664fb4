// The platform layer's operating-system primitives on POSIX.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os.h"

namespace qdx::os {

// Maps the platform primitives onto the C library's heap, stderr and dlsym.
void* heap_allocate(size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* heap_resize(void* block, size_t size) noexcept {
  // Size 0 is raised to 1, because realloc with zero may free the block and answer null, which
  // callers read as failure.
  return std::realloc(block, size == 0 ? 1 : size);
}

void heap_release(void* block) noexcept { std::free(block); }

void alert_output(const char* text) noexcept { std::fputs(text, stderr); }

void* process_symbol(const char* name) noexcept { return dlsym(RTLD_DEFAULT, name); }

}  // namespace qdx::os
