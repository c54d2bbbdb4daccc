#include "setup/wizard.h"

#include "base/environment.h"
#include "config/urls.h"
#include "core/browser.h"
#include "core/command_name.h"
#include "core/output.h"
#include "mcp/credentials.h"
#include "mcp/results.h"
#include "mcp/tools.h"
#include "setup/handoff.h"
#include "setup/preparation.h"
#include "setup/progress.h"

namespace corvane::setup {

namespace {

using core::ErrorCategory;

constexpr std::chrono::seconds link_time_limit{8};

/// None when the server cannot be asked, or names any page but the project's.
std::optional<base::Url> fetch_project_link(const config::TargetOptions& options,
                                            const project::LocalProjectTarget& project) {
  try {
    const base::TimeLimit limit(link_time_limit);
    const auto choice = mcp::choose_credential(options, mcp::Credentials::any);
    if (choice.origin != project.api_origin) return std::nullopt;

    const auto session = mcp::open_workflow_session(choice);
    const json::Value& tool = mcp::find_tool(session->tools, mcp::workflow::wizard_link.name);
    const bool has_return_page = tool["inputSchema"]["properties"].find("wizard_return") != nullptr;
    const json::Value result =
        has_return_page
            ? session->call(mcp::workflow::wizard_link,
                            {{"project", project.project}, {"wizard_return", true}})
            : session->call(mcp::workflow::project_link, {{"project", project.project}});

    base::Url link = mcp::read_link_result(result, false).url;
    const std::string page =
        fmt::format("{}/{}/{}", project.api_origin, project.organization, project.project);
    const std::string text = link.to_string();
    if (text == page || (has_return_page && text == page + "/cli-wizard-return")) return link;
  } catch (const base::Error&) {
    // The link is optional, and `open_project_view` says that it is missing.
  }
  return std::nullopt;
}

void open_project_view(const std::optional<base::Url>& link) {
  if (!link) {
    core::print_notice(core::rewrite_command_name_in_text(
        "Could not get the project view link. Check your connection and login, then run `corvane "
        "project open`."));
    return;
  }
  try {
    core::open_browser(*link);
    print_setup_step(SetupStepKind::done, "View",
                     "Opened the project in your browser: " + link->to_string());
  } catch (const base::Error&) {
    core::print_notice(core::rewrite_command_name_in_text(fmt::format(
        "Could not open the project browser view. Open {} manually or run `corvane project open`.",
        link->to_string())));
  }
}

void hand_to_agent(const WizardOptions& options, const project::LocalProjectTarget& project,
                   const agents::DiscoveredAgent& agent, AgentLaunchMode mode) {
  const auto& task = options.request.task;
  std::string task_text = setup_handoff_task(project, task);
  if (base::environment_variable("CORVANE_API_KEY")) {
    task_text +=
        " The parent CLI's API key is not available to you. The local SDK credential can send "
        "telemetry but cannot query it. If you have no separate read-capable CLI login, report "
        "ingestion as unverified; do not request, reveal, or reuse the parent's API key.";
  }
  const std::string executable = agents::cli_executable();
  const std::string words = fmt::format("wizard{} --print-prompt", task ? " --task " + *task : "");

  print_setup_step(SetupStepKind::pending, "Guide", "Checking setup instructions...");
  fetch_setup_guide();
  print_setup_step(SetupStepKind::done, "Guide", "Ready (bundled with this CLI)");

  const bool wants_link = mode == AgentLaunchMode::interactive && options.open_project;
  const auto link = wants_link ? fetch_project_link(options.request.target, project) : std::nullopt;
  launch_agent({agent, mode, build_launch_prompt(task_text, executable, words), executable,
                project.api_origin});
  if (wants_link) open_project_view(link);
}

void hand_to_clipboard(const project::LocalProjectTarget& project,
                       const std::optional<std::string>& task) {
  const std::string task_text =
      onboarding_progress_instruction(setup_handoff_task(project, task), task);
  copy_prompt(
      build_setup_handoff_prompt(bundled_setup_guide(), task_text, agents::cli_executable()));
}

void open_add_data_page(const std::string& project_url) {
  const std::string url =
      project_url.substr(0, project_url.find_last_not_of('/') + 1) + "/settings/setup";
  try {
    core::open_browser(config::parse_browser_url(url));
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::usage, "setup_browser_failed"},
               "could not open Add Data: {}; open {} manually", error.chain(), url);
  }
  print_setup_step(SetupStepKind::done, "Manual",
                   "Opened this project's Add Data page in your browser.");
}

/// An index into `found`; one past its end is the clipboard, and the next is manual setup.
size_t choose_setup_path(const std::vector<agents::DiscoveredAgent>& found) {
  if (found.empty()) {
    print_setup_step(SetupStepKind::done, "Agent",
                     "No supported coding agent found; choose another setup path.");
  }
  std::vector<terminal::PickerItem> items;
  items.reserve(found.size() + 2);
  for (const auto& candidate : found)
    items.push_back(
        {fmt::format("Set up this project with {}", agents::display_name(candidate.agent))});
  items.push_back({"Copy the prompt to my clipboard",
                   "Paste the bundled setup instructions into another coding agent"});
  items.push_back({"Manual setup", "Open this project's Add Data page in your browser"});

  using Kind = terminal::PickerOutcome::Kind;
  const auto outcome = pick_for_setup("Who should set up Corvane?", items);
  if (outcome.kind == Kind::cancelled)
    core::fail({ErrorCategory::declined, "setup_cancelled"},
               "setup path selection was cancelled; no agent was started");
  if (outcome.kind == Kind::not_a_terminal)
    core::fail({ErrorCategory::usage, "setup_terminal_required"},
               "setup path selection requires an interactive terminal; use `corvane wizard "
               "--print-prompt` to print the prompt directly");
  return outcome.index;
}

} // namespace

void run_wizard(const WizardOptions& options) {
  const AgentLaunchMode mode = agent_launch_mode(options.agent, options.no_input);
  core::print_stderr_line(render_choice_line("Corvane wizard",
                                             "Your agent will inspect this project, complete the "
                                             "Corvane setup,\n  and verify the result."));
  const PreparedProject project = prepare_project(options.request, options.no_input);

  const auto found = find_coding_agents(options.agent);
  const size_t path = found.size() == 1 ? 0 : choose_setup_path(found);
  if (path < found.size()) {
    report_selected_agent(found.size(), found[path].agent);
    hand_to_agent(options, project.target, found[path], mode);
  } else if (path == found.size()) {
    hand_to_clipboard(project.target, options.request.task);
  } else {
    open_add_data_page(project.url);
  }
}

} // namespace corvane::setup
