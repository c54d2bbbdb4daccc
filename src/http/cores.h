#pragma once

// How many cores the process may keep busy at once.
// For use inside http/ only.

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::http {

/// The cores that the CPU quota of the process's control groups allows, rounded up and at least 1,
/// or none when no quota limits it. `root` is where /proc and the control groups' file systems are
/// found: "/" but for tests. Each group of the process's path up to its mount's root may have a
/// quota (v2 `cpu.max`, v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`), and the smallest holds;
/// a file that cannot be read limits nothing.
std::optional<size_t> cores_of_quota(const std::string& root = "/");

/// What the process may keep busy at once.
struct Cores {
  size_t usable = 1; ///< the fewer of those it may run on (its CPU affinity) and those of its quota
  bool is_quota = false; ///< whether its quota is what limits it
};
Cores usable_cores();

} // namespace corvane::http
