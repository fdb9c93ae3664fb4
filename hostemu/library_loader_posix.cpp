// Plug-in loading with dlopen.
#include <dlfcn.h>

#include "hostemu/library_loader.h"

namespace qdx::hostemu {

void* load_library(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    // The loader's message starts with the path again; the caller names the path itself.
    const char* text = dlerror();  // NOLINT(concurrency-mt-unsafe): loads run on one thread
    std::string why = text != nullptr ? text : "cannot load";
    const std::string prefix = path + ": ";
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    *error = why;
  }
  return library;
}

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

void unload_library(void* library) { dlclose(library); }

}  // namespace qdx::hostemu
