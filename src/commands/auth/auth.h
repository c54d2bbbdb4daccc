#pragma once

#include "args/command.h"

namespace corvane::commands {

args::Command auth_status_command();
args::Command auth_switch_command();

} // namespace corvane::commands
