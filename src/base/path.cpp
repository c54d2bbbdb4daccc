#include "base/path.h"

#include "base/text.h"

namespace corvane::base {

namespace {

/// "a/b/./" names the same file as "a/b", but would make the kernel follow a link at "b".
std::string_view without_empty_ending(std::string_view path) {
  while (path.size() > 1 && (path.ends_with('/') || path.ends_with("/."))) path.remove_suffix(1);
  return path;
}

} // namespace

std::string join_path(std::string_view directory, std::string_view name) {
  if (directory.empty() || is_absolute_path(name)) return std::string(name);
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  return path.append(name);
}

std::string file_name(std::string_view path) {
  path = without_empty_ending(path);
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name == "." || name == ".." ? "" : std::string(name);
}

std::string parent_path(std::string_view path) {
  path = without_empty_ending(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(without_empty_ending(path.substr(0, slash + 1)));
}

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> names;
  for (const std::string_view name : split(path, '/')) {
    if (!name.empty() && name != ".") names.emplace_back(name);
  }
  return names;
}

} // namespace corvane::base
