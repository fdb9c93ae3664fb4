// Files and paths named by UTF-8 strings on every system: on Windows through the UTF-16 calls,
// so that names outside the system's code page work.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace qdx {

// The path of a UTF-8 name; malformed bytes become U+FFFD on Windows. Never throws.
std::filesystem::path utf8_path(const std::string& name);
// A path's name in UTF-8.
std::string utf8_name(const std::filesystem::path& path);
// std::fopen of a UTF-8 name (_wfopen on Windows); null with errno set on failure.
std::FILE* open_utf8(const std::string& name, const char* mode);
// std::remove of a UTF-8 name: 0 when removed.
int remove_utf8(const std::string& name);

}  // namespace qdx
