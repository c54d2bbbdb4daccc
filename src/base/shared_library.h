#pragma once

namespace corvane::base {

/// A library loaded on first use, which keeps it out of the start-up of commands that never need
/// it. It stays loaded until the process ends. Failures are `Error`s.
class SharedLibrary {
public:
  explicit SharedLibrary(const char* file_name);

  template <class Function> Function* function(const char* name) const {
    return reinterpret_cast<Function*>(address_of(name));
  }

  /// Null when the library, and those that it loaded, lack it.
  template <class Function> Function* optional_function(const char* name) const {
    return reinterpret_cast<Function*>(optional_address_of(name));
  }

private:
  void* address_of(const char* name) const;
  void* optional_address_of(const char* name) const;

  void* handle_;
};

} // namespace corvane::base

/// Declares a member that is called like the library's function of the same name, in a struct
/// that has a `SharedLibrary library` before it.
#define SHARED_LIBRARY_FUNCTION(name)                                                              \
  decltype(::name)* name = library.function<decltype(::name)>(#name)
