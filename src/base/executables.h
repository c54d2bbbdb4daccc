#pragma once

// Finding programs: on `PATH`, and this one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::base {

/// True for a regular file, or a link to one, with an execute bit.
bool is_executable_file(const std::string& path);

/// `name` in each directory of `PATH`, whether or not it exists. An entry that is not an absolute
/// path, the empty one included, is passed over: it would let the current directory, which may be
/// a cloned repository, choose the program.
std::vector<std::string> candidates_on_path(std::string_view name);

/// The first executable file of that name in a directory of `PATH`.
std::optional<std::string> find_on_path(std::string_view name);

/// The path of the running program.
std::string current_executable();

} // namespace corvane::base
