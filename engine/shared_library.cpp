#include "engine/shared_library.h"

#include <dlfcn.h>

namespace lexora {

SharedLibrary::SharedLibrary(const char* soname) {
  // RTLD_LOCAL: the library's symbols (and its C++ runtime's) stay its own
  // and never stand in for the program's.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : std::string("cannot open ") + soname;
  }
}

void* SharedLibrary::address(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) error_ = std::string("no function ") + name + " in the library";
  return found;
}

}  // namespace lexora
