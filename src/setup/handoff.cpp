#include "setup/handoff.h"

#include "base/environment.h"
#include "base/process.h"
#include "base/text.h"
#include "config/attribution.h"
#include "core/child_environment.h"
#include "core/errors.h"
#include "core/output.h"
#include "setup/progress.h"
#include "terminal/style.h"

namespace corvane::setup {

namespace {

using agents::CodingAgent;
using agents::display_name;
using core::ErrorCategory;

constexpr size_t launch_prompt_limit = 4096;

std::string announce_agent_launch(CodingAgent agent, AgentLaunchMode mode) {
  constexpr std::array manners{
      "with its usual permissions",
      "in structured mode, without bypassing permissions",
      "with its own commands auto-approved, sandbox still enforced",
  };
  return fmt::format("Starting {} {}.", display_name(agent), manners.at(static_cast<size_t>(mode)));
}

std::vector<std::string> agent_arguments(const AgentLaunch& launch) {
  if (launch.mode == AgentLaunchMode::structured) {
    return {"--verbose", "--output-format=stream-json", "--print", "--bare", "--permission-mode",
            "auto",      "--permission-prompts",        "none"};
  }
  if (launch.mode == AgentLaunchMode::approve_for_me) return {"--approve-for-me", launch.prompt};
  const CodingAgent agent = launch.agent.agent;
  if (agent == CodingAgent::copilot || agent == CodingAgent::antigravity)
    return {"-i", launch.prompt};
  return {launch.prompt};
}

base::ProcessOptions build_agent_command(const AgentLaunch& launch) {
  base::ProcessOptions command{.program = launch.agent.executable,
                               .arguments = agent_arguments(launch),
                               .environment = core::environment_without_credentials()};
  base::Environment& environment = command.environment;
  for (const char* name :
       {"CORVANE_AUTH_SOURCE", "CORVANE_SETUP_TASK", "CORVANE_SETUP_ATTEMPT_ID"}) {
    environment.erase(name);
  }
  if (launch.base_url) environment["CORVANE_BASE_URL"] = *launch.base_url;
  environment["CORVANE_SETUP_CLI"] = launch.cli_executable;
  if (const auto attempt = config::agent_setup_attempt_id()) {
    environment["CORVANE_AUTH_SOURCE"] = "agent-setup";
    environment["CORVANE_SETUP_TASK"] =
        config::setup_task_category(base::environment_variable("CORVANE_SETUP_TASK"));
    environment["CORVANE_SETUP_ATTEMPT_ID"] = *attempt;
  }
  return command;
}

base::ExitStatus run_with_input(base::ProcessOptions command, std::string_view input) {
  command.input = base::Stream::pipe;
  base::Child child(command);
  base::write_all(child.input.get(), input);
  child.input.close();
  return child.wait();
}

base::ExitStatus run_agent(const AgentLaunch& launch) {
  const base::ProcessOptions command = build_agent_command(launch);
  try {
    if (launch.mode == AgentLaunchMode::structured) return run_with_input(command, launch.prompt);
    return base::Child(command).wait();
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "setup_agent_launch_failed"}, "could not start {}: {}",
               display_name(launch.agent.agent), error.chain());
  }
}

void report_agent_exit(CodingAgent agent, AgentLaunchMode mode, const base::ExitStatus& status) {
  if (!status.succeeded()) {
    core::fail({ErrorCategory::application, "setup_agent_failed"},
               "{} exited unsuccessfully ({}); review its output above, then rerun this command",
               display_name(agent), status.to_string());
  }
  print_setup_step(
      SetupStepKind::finished, "Done",
      fmt::format("{} {}. Review its verification and any changes.", display_name(agent),
                  mode == AgentLaunchMode::structured ? "finished" : "handed control back"));
}

/// These tools leave a daemon behind, which would hold a pipe for their output open.
bool copy_to_clipboard(std::string program, std::vector<std::string> arguments,
                       std::string_view text) {
  try {
    return run_with_input({.program = std::move(program),
                           .arguments = std::move(arguments),
                           .environment = core::environment_without_credentials(),
                           .output = base::Stream::null,
                           .error = base::Stream::null},
                          text)
        .succeeded();
  } catch (const base::Error&) {
    return false;
  }
}

bool copy_to_any_clipboard(std::string_view text) {
  if (base::environment_variable("WAYLAND_DISPLAY") && copy_to_clipboard("wl-copy", {}, text))
    return true;
  return base::environment_variable("DISPLAY") &&
         (copy_to_clipboard("xclip", {"-selection", "clipboard"}, text) ||
          copy_to_clipboard("xsel", {"--clipboard", "--input"}, text));
}

} // namespace

AgentLaunchMode agent_launch_mode(std::optional<CodingAgent> agent, bool no_input) {
  const bool on_terminal = terminal::stdin_is_terminal() && terminal::stdout_is_terminal() &&
                           terminal::stderr_is_terminal();
  if (on_terminal && !no_input) return AgentLaunchMode::interactive;
  if (agent == CodingAgent::claude) return AgentLaunchMode::structured;
  if (agent == CodingAgent::codex && on_terminal) return AgentLaunchMode::approve_for_me;

  if (no_input && agent) {
    core::fail(
        {ErrorCategory::usage, "setup_interaction_disabled"},
        "{} setup is interactive and cannot use `--no-input`; remove `--no-input`, use `--agent "
        "claude --no-input` for structured automation, or use `corvane wizard --print-prompt`",
        display_name(*agent));
  }
  if (no_input) {
    core::fail({ErrorCategory::usage, "setup_interaction_disabled"},
               "`wizard --no-input` cannot ask which coding agent to use; pass `--agent claude` "
               "for structured automation or use `corvane wizard --print-prompt`");
  }
  if (agent) {
    core::fail({ErrorCategory::usage, "setup_terminal_required"},
               "{} setup requires an interactive terminal; rerun it in a terminal or use `corvane "
               "wizard --print-prompt` for manual handoff",
               display_name(*agent));
  }
  core::fail(
      {ErrorCategory::usage, "setup_terminal_required"},
      "redirected wizard use cannot ask which coding agent to use; pass `--agent claude` for "
      "structured automation, use an interactive terminal, or use `corvane wizard --print-prompt`");
}

std::vector<agents::DiscoveredAgent> find_coding_agents(std::optional<CodingAgent> requested) {
  print_setup_step(SetupStepKind::pending, "Agent",
                   requested ? fmt::format("Checking {}...", display_name(*requested))
                             : "Finding an installed coding agent...");
  auto found = agents::discover_coding_agents(requested);
  if (requested && found.empty()) {
    core::fail(
        {ErrorCategory::usage, "setup_agent_unavailable"},
        "{} was not found as an executable; install it or use `corvane wizard --print-prompt`",
        display_name(*requested));
  }

  std::vector<std::string> names;
  names.reserve(found.size());
  for (const auto& candidate : found) names.emplace_back(display_name(candidate.agent));
  if (names.size() == 1) {
    print_setup_step(SetupStepKind::done, "Agent",
                     names[0] + (requested ? " (selected)" : " (detected)"));
  } else if (!names.empty()) {
    print_setup_step(SetupStepKind::done, "Found", base::join(names, " + "));
  }
  return found;
}

agents::DiscoveredAgent choose_coding_agent(std::optional<CodingAgent> requested) {
  const auto found = find_coding_agents(requested);
  if (found.empty()) {
    core::fail(
        {ErrorCategory::usage, "setup_agent_unavailable"},
        "no supported coding agent was found; install Codex, Claude Code, GitHub Copilot CLI, "
        "Cursor CLI, or Google Antigravity CLI, or use `corvane wizard --print-prompt`");
  }
  if (found.size() == 1) return found.front();

  std::vector<terminal::PickerItem> items;
  items.reserve(found.size());
  for (const auto& candidate : found) items.push_back({std::string(display_name(candidate.agent))});
  const auto outcome = pick_for_setup("Which coding agent should run this skill?", items);
  if (outcome.kind != terminal::PickerOutcome::Kind::selected) {
    core::fail({ErrorCategory::declined, "setup_cancelled"},
               "coding-agent selection was cancelled; no agent was started");
  }
  report_selected_agent(found.size(), found.at(outcome.index).agent);
  return found.at(outcome.index);
}

terminal::PickerOutcome pick_for_setup(std::string_view title,
                                       const std::vector<terminal::PickerItem>& items) {
  try {
    return terminal::pick_from_list(title, items);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::application, "setup_prompt_failed"},
               "could not read the coding-agent selection: {}", error.chain());
  }
}

void report_selected_agent(size_t candidates, CodingAgent agent) {
  if (candidates < 2) return;
  print_setup_step(SetupStepKind::done, "Agent", fmt::format("{} (selected)", display_name(agent)));
}

void launch_agent(const AgentLaunch& launch) {
  if (launch.prompt.size() > launch_prompt_limit) {
    core::fail({ErrorCategory::application, "skill_handoff_too_large"},
               "the embedded skill handoff is too large to launch safely; use `corvane wizard "
               "--print-prompt` or `corvane skill prompt <name>`");
  }
  print_setup_step(SetupStepKind::current, "Launch",
                   announce_agent_launch(launch.agent.agent, launch.mode));
  report_agent_exit(launch.agent.agent, launch.mode, run_agent(launch));
}

void copy_prompt(const std::string& prompt) {
  if (copy_to_any_clipboard(prompt)) {
    print_setup_step(
        SetupStepKind::done, "Prompt",
        "Copied the setup instructions to your clipboard. Paste them into your coding agent.");
    return;
  }
  core::print_stderr_line("Clipboard unavailable; printing the prompt for manual copying.");
  core::print_stdout_line(prompt);
}

} // namespace corvane::setup
