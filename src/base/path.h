#pragma once

// Paths are byte strings, and these functions never look at the file system.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::base {

inline bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

/// `name` under `directory`; `name` alone when it is absolute or `directory` is empty.
std::string join_path(std::string_view directory, std::string_view name);

/// The last component, ignoring trailing slashes and "."; empty for "/", "." and "..".
std::string file_name(std::string_view path);

/// The path without its last component; "." when nothing is left of a relative path.
std::string parent_path(std::string_view path);

/// The names in order, without the root, empty components and ".".
std::vector<std::string> path_components(std::string_view path);

} // namespace corvane::base
