#include "base/executables.h"

#include "base/environment.h"
#include "base/error.h"
#include "base/path.h"
#include "base/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace corvane::base {

bool is_executable_file(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & 0111) != 0;
}

std::vector<std::string> candidates_on_path(std::string_view name) {
  const auto search_path = environment_variable("PATH");
  if (!search_path) return {};
  std::vector<std::string> candidates;
  for (const std::string_view directory : split(*search_path, ':')) {
    if (is_absolute_path(directory)) candidates.push_back(join_path(directory, name));
  }
  return candidates;
}

std::optional<std::string> find_on_path(std::string_view name) {
  for (const std::string& candidate : candidates_on_path(name)) {
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string current_executable() {
  std::string path(PATH_MAX, '\0');
  path.resize(check_system_call(::readlink("/proc/self/exe", path.data(), path.size())));
  return path;
}

} // namespace corvane::base
