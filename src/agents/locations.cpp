#include "agents/locations.h"

#include "base/environment.h"
#include "base/error.h"
#include "base/path.h"

namespace corvane::agents {

namespace {

constexpr std::string_view users_home = "the user's home directory";

std::string require_absolute(std::string path, std::string_view variable) {
  if (!base::is_absolute_path(path)) throw base::Error("{} must be an absolute path", variable);
  return path;
}

std::optional<std::string> absolute_path_from(std::string_view variable) {
  const auto path = base::nonempty_environment_variable(variable);
  return path ? std::optional(require_absolute(*path, variable)) : std::nullopt;
}

/// `chosen`, else `name` in the home directory. `description` names what could not be determined.
std::string or_in_home(const std::optional<std::string>& chosen, std::string_view name,
                       std::string_view description) {
  if (chosen) return *chosen;
  const auto home = base::home_directory();
  if (!home) throw base::Error("could not determine {}", description);
  return base::join_path(*home, name);
}

} // namespace

std::string codex_config_path() {
  return base::join_path(or_in_home(absolute_path_from("CODEX_HOME"), ".codex", users_home),
                         "config.toml");
}

std::string codex_profile_config_path() {
  const std::string directory = or_in_home(base::nonempty_environment_variable("CODEX_HOME"),
                                           ".codex", "the Codex configuration directory");
  return base::join_path(directory, "corvane.config.toml");
}

std::string codex_exporter_env_path() {
  if (const auto path = absolute_path_from("CODEX_CORVANE_CONFIG_FILE")) return *path;
  return base::join_path(or_in_home(absolute_path_from("XDG_CONFIG_HOME"), ".config", users_home),
                         "corvane-exporter/config.env");
}

std::string claude_settings_path() {
  constexpr std::string_view variable = "CLAUDE_CONFIG_DIR";
  const std::string directory = or_in_home(base::nonempty_environment_variable(variable), ".claude",
                                           "the Claude Code configuration directory");
  return base::join_path(require_absolute(directory, variable), "settings.json");
}

} // namespace corvane::agents
