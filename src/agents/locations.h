#pragma once

// Where the agents keep their settings. Nothing here looks at the file system, and an empty
// variable counts as unset. Failures are `Error`s.

#include <string>

namespace corvane::agents {

/// config.toml in `CODEX_HOME`, else in ~/.codex.
std::string codex_config_path();

/// The file behind `codex --profile corvane`, beside it. Here `CODEX_HOME` may be relative.
std::string codex_profile_config_path();

/// `CODEX_CORVANE_CONFIG_FILE`, else corvane-exporter/config.env in the user's configuration
/// directory.
std::string codex_exporter_env_path();

/// settings.json in `CLAUDE_CONFIG_DIR`, else in ~/.claude.
std::string claude_settings_path();

} // namespace corvane::agents
