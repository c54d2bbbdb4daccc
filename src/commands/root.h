#pragma once

#include "args/command.h"

#include <span>
#include <string>

namespace corvane::commands {

/// The whole command line.
args::Command root_command();

/// Runs the command that `words` name, reports its failure if it fails, and returns the exit
/// status.
int run_cli(std::span<const std::string> words) noexcept;

} // namespace corvane::commands
