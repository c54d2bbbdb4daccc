#pragma once

#include "base/process.h"

namespace corvane::core {

/// Our own environment without the variables that hold a credential of this program, for a program
/// that must not have them: a browser, a clipboard tool, a coding agent, or a package manager run
/// as root.
base::Environment environment_without_credentials();

} // namespace corvane::core
