#include "base/shared_library.h"

#include "base/error.h"

#include <dlfcn.h>

namespace corvane::base {

SharedLibrary::SharedLibrary(const char* file_name)
    : handle_(::dlopen(file_name, RTLD_LAZY | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw Error(::dlerror());
}

void* SharedLibrary::optional_address_of(const char* name) const { return ::dlsym(handle_, name); }

void* SharedLibrary::address_of(const char* name) const {
  void* address = optional_address_of(name);
  if (address == nullptr) throw Error("a shared library lacks the function {}", name);
  return address;
}

} // namespace corvane::base
