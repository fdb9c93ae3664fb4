// UTF-8 names on POSIX systems: the system's own narrow paths and file calls.
#include "common/utf8_file.h"

namespace qdx {

std::filesystem::path utf8_path(const std::string& name) { return {name}; }

std::string utf8_name(const std::filesystem::path& path) { return path.string(); }

std::FILE* open_utf8(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

int remove_utf8(const std::string& name) { return std::remove(name.c_str()); }

}  // namespace qdx
