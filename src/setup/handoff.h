#pragma once

// Choosing a coding agent and handing work to it.

#include "agents/discovery.h"
#include "terminal/picker.h"

namespace corvane::setup {

enum class AgentLaunchMode {
  interactive,
  structured,     ///< Claude Code streams JSON, and asks nothing
  approve_for_me, ///< Codex approves its own commands
};

struct AgentLaunch {
  agents::DiscoveredAgent agent;
  AgentLaunchMode mode;
  std::string prompt;
  std::string cli_executable;
  std::optional<std::string> base_url;
};

/// Fails when the agent cannot be run without the input or the terminal that it would need.
AgentLaunchMode agent_launch_mode(std::optional<agents::CodingAgent> agent, bool no_input);

/// Discovers the agents and reports what it found. It fails only when a requested one is missing.
std::vector<agents::DiscoveredAgent>
find_coding_agents(std::optional<agents::CodingAgent> requested);

/// The requested agent, or the only one, or the one that the user picks.
agents::DiscoveredAgent choose_coding_agent(std::optional<agents::CodingAgent> requested);

/// `pick_from_list`, failing with `setup_prompt_failed`.
terminal::PickerOutcome pick_for_setup(std::string_view title,
                                       const std::vector<terminal::PickerItem>& items);

/// Names the choice, if there was one to make.
void report_selected_agent(size_t candidates, agents::CodingAgent agent);

/// Runs the agent to its end. It is given none of the credentials in our environment.
void launch_agent(const AgentLaunch& launch);

/// Prints the prompt when there is no clipboard to put it on.
void copy_prompt(const std::string& prompt);

} // namespace corvane::setup
