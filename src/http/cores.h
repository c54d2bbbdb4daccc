#pragma once

// How many cores the process may keep busy at once.
// For use inside http/ only.

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::http {

/// The cores that the CPU quota of the process's control groups allows, parts of one included, or
/// none when no quota limits it. `root` is where /proc and the control groups' file systems are
/// found: "/" but for tests. Each group of the process's path up to its mount's root may have a
/// quota (v2 `cpu.max`, v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`), and the smallest holds;
/// a file that cannot be read limits nothing.
std::optional<double> cores_of_quota(const std::string& root = "/");

/// What the process may keep busy at once.
struct Cores {
  size_t usable = 1; ///< the fewer of those it may run on (its CPU affinity) and those of its quota
  bool is_quota = false; ///< whether its quota is what limits it
};
/// Of a process that may run on `affinity` cores, under `quota` (`cores_of_quota`): a quota below
/// the affinity limits it to its whole cores, and at least one.
Cores cores_of(size_t affinity, std::optional<double> quota);
Cores usable_cores();

} // namespace corvane::http
