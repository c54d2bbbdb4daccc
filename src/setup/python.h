#pragma once

// Recognising and finding Python. Nothing here fails: what cannot be examined counts as absent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::setup {

/// By its file name alone: "python3.13t" is one, "python3-config" is not.
bool is_python_interpreter(std::string_view path);

/// Whether a text starts with a `#!` line that runs Python, directly or through env(1).
bool shebang_runs_python(std::string_view text);

/// The first one that is a regular file or a link to one, whether or not it is executable.
std::optional<std::string> first_existing_path(const std::vector<std::string>& candidates);

/// That of the active virtual or conda environment, else of the nearest .venv, else "python3". The
/// link is not resolved, because its place is what selects the environment.
std::string discover_python_interpreter();

} // namespace corvane::setup
