#pragma once

#include "commands/context.h"
#include "project/current_project.h"

#include <functional>

namespace corvane::commands {

/// Runs the set-up of `init` or `signup`, and prints its outcome. A failure without a code becomes
/// `initialization_failed`.
void report_initialization(const Context& context,
                           const std::function<project::CurrentProject()>& initialize);

} // namespace corvane::commands
