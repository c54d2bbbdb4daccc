#pragma once

#include "base/error.h"

#include <optional>
#include <string>

namespace corvane::base {

/// A function that a library was expected to hold, and the file that was loaded under its name.
struct MissingFunction {
  std::string path;
  std::string name;
};

/// A library that could not be loaded, or, with `missing` set, one whose file lacks a function: an
/// older release, or another file of the same name found first.
class SharedLibraryError : public Error {
public:
  explicit SharedLibraryError(std::string message, std::optional<MissingFunction> missing = {})
      : Error(std::move(message)), missing(std::move(missing)) {}

  std::optional<MissingFunction> missing;
};

/// A library loaded on first use, which keeps it out of the start-up of commands that never need
/// it. It stays loaded until the process ends. Failures are `SharedLibraryError`s.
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

  /// The file that was loaded, as the dynamic loader found it.
  std::string path() const;

private:
  void* address_of(const char* name) const;
  void* optional_address_of(const char* name) const;

  const char* file_name_;
  void* handle_;
};

} // namespace corvane::base

/// Declares a member that is called like the library's function of the same name, in a struct
/// that has a `SharedLibrary library` before it.
#define SHARED_LIBRARY_FUNCTION(name)                                                              \
  decltype(::name)* name = library.function<decltype(::name)>(#name)
