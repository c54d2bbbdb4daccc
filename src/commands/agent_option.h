#pragma once

#include "args/command.h"

#include <array>

namespace corvane::commands {

/// In the order of `agents::CodingAgent`.
constexpr std::array<args::Choice, 5> coding_agent_choices{{
    {"codex", "Codex"},
    {"claude", "Claude Code"},
    {"copilot", "GitHub Copilot"},
    {"cursor", "Cursor"},
    {"antigravity", "Google Antigravity"},
}};

constexpr args::Argument coding_agent_option{
    .name = "--agent",
    .value_name = "AGENT",
    .help = "Coding agent to start, instead of detecting one",
    .choices = coding_agent_choices,
};

} // namespace corvane::commands
