#pragma once

// Finding the coding agents that are installed, without running any of them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::agents {

enum class CodingAgent { codex, claude, copilot, cursor, antigravity };

struct DiscoveredAgent {
  CodingAgent agent;
  std::string executable; ///< absolute, with every symbolic link resolved
};

std::string_view display_name(CodingAgent agent);

/// Looks for that agent, or for all of them. Each is listed at most once, in the order above.
std::vector<DiscoveredAgent> discover_coding_agents(std::optional<CodingAgent> wanted = {});

/// The path by which a coding agent can run this program. Fails with `setup_cli_path_failed`.
std::string cli_executable();

} // namespace corvane::agents
