#include "agents/discovery.h"

#include "base/directory.h"
#include "base/environment.h"
#include "base/executables.h"
#include "base/files.h"
#include "core/errors.h"

#include <algorithm>
#include <array>

namespace corvane::agents {

namespace {

struct AgentNames {
  std::string_view executable;
  std::string_view display;
};

constexpr std::array<AgentNames, 5> names{{
    {"codex", "Codex"},
    {"claude", "Claude Code"},
    {"copilot", "GitHub Copilot"},
    {"agent", "Cursor"},
    {"agy", "Google Antigravity"},
}};

/// An empty variable counts as unset: a path relative to the current directory, which may be a
/// cloned repository, would let that repository choose the program that runs.
std::vector<std::string> candidates_for(CodingAgent agent) {
  const std::string name(names.at(static_cast<size_t>(agent)).executable);
  auto home = base::nonempty_environment_variable("HOME");
  if (!home) home = base::nonempty_environment_variable("USERPROFILE");
  const auto local_data = base::nonempty_environment_variable("LOCALAPPDATA");

  std::vector<std::string> candidates;
  const auto add = [&](const std::optional<std::string>& directory, const std::string& path) {
    if (directory) candidates.push_back(*directory + "/" + path);
  };

  if (agent == CodingAgent::cursor) add(local_data, "cursor-agent/agent.exe");
  const auto on_path = base::candidates_on_path(name);
  if (const auto first = std::ranges::find_if(on_path, base::is_regular_file);
      first != on_path.end()) {
    candidates.push_back(*first);
  }
  add(home, ".local/bin/" + name);
  add(home, ".npm-global/bin/" + name);
  if (agent == CodingAgent::claude) {
    add(home, ".local/bin/claude.exe");
    add(home, ".claude/local/claude");
  }
  add(base::nonempty_environment_variable("APPDATA"), "npm/" + name + ".cmd");
  if (agent == CodingAgent::codex) add(local_data, "Programs/OpenAI/Codex/bin/codex.exe");
  if (agent == CodingAgent::antigravity) add(local_data, "agy/bin/agy.exe");
  add("/usr/local/bin", name);
  return candidates;
}

} // namespace

std::string_view display_name(CodingAgent agent) {
  return names.at(static_cast<size_t>(agent)).display;
}

std::vector<DiscoveredAgent> discover_coding_agents(std::optional<CodingAgent> wanted) {
  std::vector<DiscoveredAgent> found;
  for (size_t index = 0; index < names.size(); ++index) {
    const auto agent = static_cast<CodingAgent>(index);
    if (wanted && wanted != agent) continue;
    const auto candidates = candidates_for(agent);
    const auto accepted = std::ranges::find_if(candidates, base::is_executable_file);
    if (accepted == candidates.end()) continue;
    if (auto path = base::canonical_path(*accepted)) found.push_back({agent, std::move(*path)});
  }
  return found;
}

std::string cli_executable() {
  try {
    return base::current_executable();
  } catch (const base::Error& error) {
    core::fail({core::ErrorCategory::application, "setup_cli_path_failed"},
               "could not identify the Corvane CLI executable for the coding agent: {}; rerun the "
               "wizard from the installed `corvane` executable or use `corvane wizard "
               "--print-prompt` to hand off the instructions manually",
               error.chain());
  }
}

} // namespace corvane::agents
