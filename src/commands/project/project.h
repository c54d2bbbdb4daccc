#pragma once

#include "args/command.h"

namespace corvane::commands {

args::Command project_clean_command();

} // namespace corvane::commands
