#pragma once

// The top-level commands. Each is declared, with all that is beneath it, in the file or folder of
// its name.

#include "args/command.h"

namespace corvane::commands {

// Get started
args::Command auth_command();
args::Command signup_command();
args::Command whoami_command();
args::Command init_command();
args::Command project_command();
args::Command wizard_command();

// Instrument
args::Command run_command();
args::Command collector_command();
args::Command token_command();

// Query and automate
args::Command mcp_command();
args::Command api_command();
args::Command api_key_command();

// Coding agents
args::Command skill_command();
args::Command agent_command();

// Maintain and diagnose
args::Command doctor_command();
args::Command version_command();
args::Command completions_command();

/// The whole command line.
args::Command root_command();

} // namespace corvane::commands
