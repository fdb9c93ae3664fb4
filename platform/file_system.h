// The operating-system primitives under the file service, one implementation per system.
#pragma once

#include <cstdint>

namespace qdx::file_system {

// An open file of the system; kNoHandle when there is none.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

// Opens an existing regular file at the zero-terminated UTF-16 path for reading (and writing
// when write is set). kNoHandle when it cannot be opened or is not a regular file.
Handle open_existing(const char16_t* path, bool write);
// Reads up to count bytes at the file position at: the number read (0 at the end), or -1.
int64_t read_at(Handle h, void* buffer, uint32_t count, int64_t at);
// Size in bytes, or -1.
int64_t size(Handle h);
// Last modification, in nanoseconds since 1970-01-01 (UTC), or false.
bool modification_time(Handle h, uint64_t* nanoseconds);
void close(Handle h);

}  // namespace qdx::file_system
