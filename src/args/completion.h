#pragma once

#include "args/command.h"

#include <string>

namespace corvane::args {

enum class Shell { bash, zsh, fish, powershell, elvish };

/// A static script that holds the whole tree and never runs the program.
std::string completion_script(const Command& root, Shell shell);

} // namespace corvane::args
