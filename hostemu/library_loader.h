// Loading a plug-in library by path and finding its entry point, one implementation per system.
#pragma once

#include <string>

namespace qdx::hostemu {

// The library at path (UTF-8), or null with the system's reason in *error.
void* load_library(const std::string& path, std::string* error);
// The address of an exported function, or null.
void* library_symbol(void* library, const char* name);
void unload_library(void* library);

}  // namespace qdx::hostemu
