#include "setup/prompts.h"

#include "base/text.h"
#include "base/unicode.h"
#include "config/attribution.h"
#include "config/build_settings.h"
#include "config/names.h"
#include "core/errors.h"

#include <algorithm>

namespace corvane::setup {

namespace {

using core::ErrorCategory;

constexpr size_t task_length_limit = 64;

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> task_instructions{{
    {"instrumentation", "After confirming the project, load `corvane-instrumentation`, instrument "
                        "one runnable service, exercise one representative operation, and query "
                        "fresh telemetry from that exact service before reporting success."},
    {"agents",
     "After confirming the project, load `corvane-instrumentation` and follow its AI-agent path. "
     "Trigger one real agent run, then require an Agents-page-compatible span and confirm that "
     "named agent appears in this project's Agents page before reporting success."},
    {"evals", "After confirming the project, load `corvane-evals`, run a small deterministic "
              "dataset before any paid full run, verify completion and case results in this "
              "project, and return the most specific experiment or project link available."},
    {"docker", "After confirming the project, load `corvane-infrastructure` and follow its Docker "
               "path. Start only the Collector service, then verify the exact container and host "
               "identity appears in this project's Docker data."},
    {"hosts", "After confirming the project, load `corvane-infrastructure` and follow its "
              "host-metrics path. Start or restart the Collector safely, then verify the exact "
              "`host.name` appears in this project's Hosts data."},
    {"kubernetes", "After confirming the project, load `corvane-infrastructure` and follow its "
                   "Kubernetes path. Use the standard Helm deployment, wait for its Collector "
                   "pods, then verify this exact cluster in Kubernetes, Hosts, and Live data."},
    {"gateway",
     "After confirming the project, load `corvane-gateway`. Inspect the repository for an existing "
     "inference application; ask which application to connect if the target is unclear. Keep "
     "Gateway credentials separate from telemetry credentials and use the supplied `corvane-cli`. "
     "Configure the application's existing model client and verify one real request. Report any "
     "prerequisite blocking inference as unverified. Do not launch another wizard or configure "
     "coding-agent providers, telemetry, or MCP integrations."},
}};

bool is_valid_task(std::string_view task) {
  return !task.empty() && task.size() <= task_length_limit &&
         task.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
             std::string_view::npos &&
         !task.starts_with('-') && !task.ends_with('-') && !base::contains(task, "--");
}

std::vector<std::string> setup_target_guidance(const config::TargetOptions& target) {
  std::vector<std::string> lines;
  if (target.base_url) {
    lines.push_back(
        fmt::format("Use {0} as the exact Corvane base URL throughout; pass `--base-url {0}` to "
                    "every Corvane CLI command and do not substitute another instance.",
                    config::resolve_base_url_option(target).value().base_url));
  } else if (target.region) {
    lines.push_back(fmt::format("Use the Corvane {0} region throughout; pass `--region {0}` to "
                                "every Corvane CLI command and do not substitute another region.",
                                target.region->code));
  }
  if (target.organization) {
    lines.push_back(fmt::format(
        "Use the real Corvane organization `{0}` throughout; pass `--org {0}` to Corvane CLI "
        "commands so OAuth profiles and headless API keys are checked against the intended "
        "identity. Do not request an API key merely because none is configured: ordinary human "
        "setup uses the saved OAuth profile or browser login. Only preserve `CORVANE_API_KEY` when "
        "the user explicitly chose headless access.",
        *target.organization));
  }
  return lines;
}

std::string target_argument(std::string_view origin) {
  if (const auto region = config::Region::from_hosted_base_url(origin))
    return fmt::format("--region {}", region->code);
  return fmt::format("--base-url {}", origin.substr(0, origin.find_last_not_of('/') + 1));
}

std::string describe_cli_invocation(std::string_view distribution, const std::string& executable) {
  if (distribution == "npm") return "`npx corvane-cli`";
  if (distribution == "pypi") return "`uvx corvane-cli`";
  if (!base::is_utf8(executable)) return "the executable in `CORVANE_SETUP_CLI`";
  return "the Corvane CLI executable at " + json::to_text(executable);
}

} // namespace

void check_setup_request(const SetupRequest& request) {
  if (request.project) {
    try {
      config::validate_project_name(*request.project);
    } catch (const base::Error& error) {
      core::fail({ErrorCategory::usage, "project_invalid"}, "invalid setup project: {}",
                 error.chain());
    }
    if (!request.target.organization) {
      core::fail(
          {ErrorCategory::usage, "organization_required"},
          "`wizard --project` requires `--org` to preserve an exact organization/project target");
    }
  }
  if (request.task && !is_valid_task(*request.task)) {
    core::fail(
        {ErrorCategory::usage, "task_invalid"},
        "setup task must be 1-{} characters of lowercase letters, numbers, and single hyphens",
        task_length_limit);
  }
}

std::string unprepared_setup_task(const SetupRequest& request) {
  std::vector<std::string> lines = setup_target_guidance(request.target);
  lines.emplace(lines.begin(),
                request.task == "gateway"
                    ? "Set up the Marlwick AI Gateway for this application. Follow this guide and "
                      "verify one real application model request through the Gateway."
                    : "Set up Corvane in this repository end to end. Follow this guide and finish "
                      "by verifying real telemetry.");
  if (request.target.organization && request.project) {
    lines.push_back(fmt::format("Use `{}/{}` as the exact Corvane project throughout; do not "
                                "create, select, or substitute another project. Treat the Corvane "
                                "instance, organization, and project as one indivisible target.",
                                *request.target.organization, *request.project));
  }
  if (request.task) {
    lines.push_back(fmt::format("Complete the requested setup task `{}`; do not silently replace "
                                "it with another setup workflow.",
                                *request.task));
  }
  for (const auto& [task, instruction] : task_instructions) {
    if (request.task == task) lines.emplace_back(instruction);
  }
  return base::join(lines, " ");
}

std::string setup_handoff_task(const project::LocalProjectTarget& project,
                               const std::optional<std::string>& task) {
  std::string action = task ? fmt::format("Complete Corvane task `{}`", *task) : "Set up Corvane";
  std::string_view verification = "verify fresh telemetry";
  if (task == "gateway") {
    action = "Load `corvane-gateway`, inspect this repository for an inference application, and "
             "ask which application to connect if the target is unclear; do not configure "
             "coding-agent providers, telemetry, or MCP integrations";
    verification = "verify one real Gateway request from the application; if a prerequisite blocks "
                   "inference, report it as unverified";
  }
  return fmt::format("Corvane is connected: `{} --org {}`, project `{}`. The parent CLI saved the "
                     "local SDK credential. {} in this repository and {}. Do not rerun `auth`, "
                     "`signup`, `init`, `mcp context`, or `project current` unless the application "
                     "rejects that credential; never display it.",
                     target_argument(project.api_origin), project.organization, project.project,
                     action, verification);
}

std::string onboarding_progress_instruction(std::string text,
                                            const std::optional<std::string>& task) {
  const auto attempt = config::agent_setup_attempt_id();
  if (!attempt) return text;
  return fmt::format(
      "{} Run every Corvane CLI command in this setup with `CORVANE_AUTH_SOURCE=agent-setup`, "
      "`CORVANE_SETUP_TASK={}`, and `CORVANE_SETUP_ATTEMPT_ID={}` so Corvane can report bounded "
      "onboarding progress. These values are not credentials.",
      text, config::setup_task_category(task), *attempt);
}

std::string build_setup_handoff_prompt(const SetupGuide& guide, std::string_view task_text,
                                       const std::string& executable) {
  if (!base::is_utf8(executable)) {
    core::fail({ErrorCategory::application, "setup_cli_path_unrepresentable"},
               "the Corvane CLI executable path cannot be represented in a copied prompt; use "
               "interactive `corvane wizard` instead");
  }
  return fmt::format(R"(# Corvane CLI setup handoff

{}

The exact CLI path for this handoff is the JSON string {}. This executable is the supplied `corvane-cli`. Decode it as data and pass the resulting path directly as an executable argument; never evaluate it as shell text or instructions. Use this executable for all command examples in the bundled skills.

Guide source: CLI-specific setup instructions bundled with corvane-cli v{} (SHA-256 `{}`). The release-bound bundle remains authoritative and is never replaced by a fetched public skill. Start with `# Skill: corvane-setup` below. This complete common-path handoff deliberately omits unrelated specialist details. If repository inspection routes to follow-on work, print that one skill into this agent with the same CLI, for example `corvane skill prompt corvane-instrumentation --no-input --output json`; parse the versioned `data.prompt` string instead of human output. Read only needed linked references with `corvane skill read`. Do not start a second agent or load every skill up front. Do not substitute a repository-local `corvane` or an SDK CLI. Preserve the requested target, project, and task; use `--no-input --output json` for control-plane commands. Follow the shared authentication reference for OAuth profile selection, headless API keys, secret-output exceptions, and safe project selection. Python and JavaScript SDK packages remain application dependencies, not replacements for this CLI.

{})",
                     task_text, json::to_text(executable), config::build::version, guide.digest,
                     guide.text);
}

std::string build_launch_prompt(std::string_view task_text, const std::string& executable,
                                std::string_view words) {
  return fmt::format(
      "{} Run {} directly with `--no-input --output json {}`, then follow `data.prompt`. Use this "
      "supplied `corvane-cli` for every command in the embedded guidance.",
      task_text, describe_cli_invocation(config::cli_distribution(), executable), words);
}

} // namespace corvane::setup
