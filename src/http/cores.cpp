#include "http/cores.h"

#include "base/text.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::http {

namespace {

/// None when it cannot be read.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(text).str();
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return words;
    line.remove_prefix(start);
    const size_t end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

std::optional<long long> number_of(std::string_view text) {
  return base::parse_integer<long long>(base::trim_trailing_bytes(text, "\n "));
}

/// Mountinfo writes a space, a tab, a new line and a backslash in a path as octal escapes.
std::string unescaped(std::string_view path) {
  std::string plain;
  for (size_t index = 0; index < path.size(); ++index) {
    const auto is_octal = [&](size_t at) { return path[at] >= '0' && path[at] <= '7'; };
    if (path[index] == '\\' && index + 3 < path.size() && is_octal(index + 1) &&
        is_octal(index + 2) && is_octal(index + 3)) {
      plain += static_cast<char>((path[index + 1] - '0') * 64 + (path[index + 2] - '0') * 8 +
                                 (path[index + 3] - '0'));
      index += 3;
    } else {
      plain += path[index];
    }
  }
  return plain;
}

/// The cores, and parts of one, of a quota of `quota` in each `period`.
std::optional<double> cores_for(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<double>(quota) / static_cast<double>(period);
}

/// The quota that a group's own files set: "max" or -1 is none.
std::optional<double> quota_of_group(const std::string& directory, bool is_version_2) {
  if (is_version_2) {
    const auto limit = read_small_file(directory + "/cpu.max");
    if (!limit) return std::nullopt;
    const auto words = words_of(std::string_view(*limit).substr(0, limit->find('\n')));
    if (words.size() != 2) return std::nullopt;
    const auto quota = number_of(words[0]);
    const auto period = number_of(words[1]);
    return quota && period ? cores_for(*quota, *period) : std::nullopt;
  }
  const auto quota = read_small_file(directory + "/cpu.cfs_quota_us");
  const auto period = read_small_file(directory + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  const auto quota_value = number_of(*quota);
  const auto period_value = number_of(*period);
  return quota_value && period_value ? cores_for(*quota_value, *period_value) : std::nullopt;
}

struct Hierarchy {
  std::string path; ///< of the process's group, from the hierarchy's root
  bool is_version_2 = false;
};

/// The hierarchies of /proc/self/cgroup that may hold a CPU quota: v2's, and v1's with `cpu`.
std::vector<Hierarchy> hierarchies_of(std::string_view groups) {
  std::vector<Hierarchy> found;
  for (std::string_view line : base::split(groups, '\n')) {
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (line.substr(0, first) == "0" && controllers.empty()) {
      found.push_back({path, true});
    } else if (std::ranges::count(base::split(controllers, ','), std::string_view("cpu")) > 0) {
      found.push_back({path, false});
    }
  }
  return found;
}

/// The group's directory, and that of its mount's root, from a line of /proc/self/mountinfo:
/// "id parent major:minor root mount-point options [optional fields] - type source super-options".
std::optional<std::pair<std::string, std::string>>
directories_of(std::string_view line, const Hierarchy& hierarchy, const std::string& root) {
  const auto words = words_of(line);
  const auto dash = std::ranges::find(words, std::string_view("-"));
  if (words.size() < 5 || dash == words.end() || words.end() - dash < 4) return std::nullopt;
  const std::string_view type = dash[1];
  if (hierarchy.is_version_2 ? type != "cgroup2" : type != "cgroup") return std::nullopt;
  if (!hierarchy.is_version_2 &&
      std::ranges::count(base::split(dash[3], ','), std::string_view("cpu")) == 0)
    return std::nullopt;
  std::string mount_root = unescaped(words[3]);
  if (mount_root == "/") mount_root.clear();
  const std::string_view path = hierarchy.path;
  // A group outside what is mounted cannot be read from here.
  if (!path.starts_with(mount_root) ||
      (path.size() > mount_root.size() && path[mount_root.size()] != '/'))
    return std::nullopt;
  std::string mount_point = (root == "/" ? "" : root) + unescaped(words[4]);
  std::string group = mount_point + std::string(path.substr(mount_root.size()));
  while (group.size() > mount_point.size() && group.back() == '/') group.pop_back();
  return std::pair(std::move(group), std::move(mount_point));
}

} // namespace

std::optional<double> cores_of_quota(const std::string& root) {
  const std::string proc = (root == "/" ? "" : root) + "/proc/self/";
  const auto groups = read_small_file(proc + "cgroup");
  const auto mounts = read_small_file(proc + "mountinfo");
  if (!groups || !mounts) return std::nullopt;
  std::optional<double> fewest;
  for (const Hierarchy& hierarchy : hierarchies_of(*groups)) {
    for (std::string_view line : base::split(*mounts, '\n')) {
      const auto directories = directories_of(line, hierarchy, root);
      if (!directories) continue;
      const auto& [group, mount_point] = *directories;
      // From the process's group up to the mount's root.
      for (std::string directory = group;; directory.resize(directory.rfind('/'))) {
        if (const auto cores = quota_of_group(directory, hierarchy.is_version_2))
          fewest = std::min(fewest.value_or(*cores), *cores);
        if (directory.size() <= mount_point.size() || directory.rfind('/') == std::string::npos)
          break;
      }
      break;
    }
  }
  return fewest;
}

/// A thread that has to make do with a part of a core spends the quota of all of them, so a quota
/// counts its whole cores only.
Cores cores_of(size_t affinity, std::optional<double> quota) {
  const size_t cores = std::max<size_t>(affinity, 1);
  if (!quota || *quota >= static_cast<double>(cores)) return {.usable = cores, .is_quota = false};
  return {.usable = std::max<size_t>(static_cast<size_t>(*quota), 1), .is_quota = true};
}

Cores usable_cores() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  size_t cores = std::thread::hardware_concurrency();
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0)
    cores = static_cast<size_t>(CPU_COUNT(&usable));
  return cores_of(cores, cores_of_quota());
}

} // namespace corvane::http
