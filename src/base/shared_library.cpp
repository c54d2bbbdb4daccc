#include "base/shared_library.h"

#include <dlfcn.h>
#include <link.h>

namespace corvane::base {

SharedLibrary::SharedLibrary(const char* file_name)
    : file_name_(file_name), handle_(::dlopen(file_name, RTLD_LAZY | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw SharedLibraryError(::dlerror());
}

std::string SharedLibrary::path() const {
  const link_map* map = nullptr;
  if (::dlinfo(handle_, RTLD_DI_LINKMAP, static_cast<void*>(&map)) != 0 || map == nullptr ||
      *map->l_name == '\0')
    return file_name_;
  return map->l_name;
}

void* SharedLibrary::optional_address_of(const char* name) const { return ::dlsym(handle_, name); }

void* SharedLibrary::address_of(const char* name) const {
  void* address = optional_address_of(name);
  if (address != nullptr) return address;
  MissingFunction missing{path(), name};
  std::string message = fmt::format("{} lacks the function {}", missing.path, name);
  throw SharedLibraryError(std::move(message), std::move(missing));
}

} // namespace corvane::base
