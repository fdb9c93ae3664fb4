// The operating-system primitives the portable platform code stands on, one small function
// each, so that every system supplies them in a file of its own.
#pragma once

#include <cstddef>

namespace qdx::os {

// The heap behind the memory service and the module's storage. heap_allocate and heap_resize
// answer null on failure; a failed resize leaves the block as it was.
void* heap_allocate(size_t size) noexcept;
void* heap_resize(void* block, size_t size) noexcept;
void heap_release(void* block) noexcept;

// Where an alert text goes when no observer takes it: the system's diagnostic output.
void alert_output(const char* text) noexcept;

// The address of a function that the process exports under `name` (from its executable or a
// library loaded for everyone), or null when none does.
void* process_symbol(const char* name) noexcept;

}  // namespace qdx::os
