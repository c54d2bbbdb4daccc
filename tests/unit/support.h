#pragma once

#include "base/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::test_support {

/// The whole chain of the `Error` that `action` throws, or "no failure".
template <class Action> std::string failure_of(Action&& action) {
  try {
    action();
  } catch (const base::Error& error) {
    return error.chain();
  }
  return "no failure";
}

/// A directory that is removed, with all that is in it, at the end of the test.
class ScratchDirectory {
public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

  /// Returns the file's path.
  std::string write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;

private:
  std::string path_;
};

/// Sets or unsets an environment variable until the end of the test.
class ScopedVariable {
public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

private:
  std::string name_;
  std::optional<std::string> previous_;
};

} // namespace corvane::test_support
