#pragma once

// What this host offers an install. Nothing here changes it.

#include "collector/steps.h"

namespace corvane::collector {

/// Fails with `collector_platform_unsupported` where no collector package is published.
void check_architecture();

/// Whether a directory of `PATH` has a regular file of that name. Execute permission plays no part:
/// the program is run as root, not as us.
bool path_has_executable(std::string_view name);

/// The first of apt-get, dnf and yum on `PATH`. Fails with `collector_package_manager_missing`.
std::string_view find_package_manager();

/// What makes a command run as root. Under `no_input` it never asks for a password.
Words sudo_prefix(bool no_input);

} // namespace corvane::collector
