#pragma once

// Starts a Python program under the SDK's own launcher, `python -m corvane run`.

#include <optional>
#include <string>
#include <vector>

namespace corvane::setup {

struct LaunchRequest {
  std::optional<std::string> python;
  bool no_summary = false;
  std::vector<std::string> excluded_packages;
  std::optional<std::string> module;
  /// The module's arguments; without one, a script or console command with its arguments, perhaps
  /// after the name of an interpreter.
  std::vector<std::string> words;
};

/// Replaces this process by the interpreter, so that the exit status and signals are the program's.
/// Failures carry `run_*` codes.
[[noreturn]] void launch_python(LaunchRequest request);

} // namespace corvane::setup
