#pragma once

// Claude Code's settings hold no token. They name a helper, `corvane agent claude headers`, which
// reads it from the project's credentials file each time. Failures are `Error`s.

#include "agents/claude_env.h"
#include "project/credentials_file.h"

namespace corvane::agents {

struct ClaudeHelper {
  std::string data_dir;
  std::string binding; ///< ties the helper to the project that the user chose
  ClaudeCaptureMode capture;
};

std::string telemetry_binding(const project::LocalProjectTarget& target);

/// The shell command that runs this executable as that helper.
std::string claude_helper_command(const ClaudeHelper& helper);

struct ClaudeWriteToken {
  std::string token;
  std::string destination;
};

/// Fails when the directory is no longer connected to the helper's project.
ClaudeWriteToken load_claude_write_token(const ClaudeHelper& helper);

/// What the helper prints. It runs in Claude Code's effective environment, which a repository's own
/// settings can change, and withholds the token unless that still is what the user agreed to.
json::Object claude_otlp_headers(const ClaudeHelper& helper);

} // namespace corvane::agents
