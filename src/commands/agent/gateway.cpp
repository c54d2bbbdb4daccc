#include "base/text.h"
#include "commands/agent/agent.h"
#include "commands/data_dir.h"
#include "core/command_name.h"
#include "gateway/installation.h"

namespace corvane::commands {

namespace {

using agents::SettingsStatus;
using gateway::GatewayInstallation;
using gateway::GatewayInstallTarget;

constexpr std::array<args::Choice, 3> target_choices{{
    {"all", "Install both supported agent configurations"},
    {"codex", "Install a dedicated Codex `corvane` profile"},
    {"claude", "Install Claude Code's base URL and `apiKeyHelper`"},
}};

constexpr args::Argument target_option{
    .name = "--agent",
    .value_name = "AGENT",
    .help = "Configure Codex, Claude Code, or both",
    .choices = target_choices,
    .default_value = "all",
    .inherited = true,
};

constexpr args::Argument dry_run_flag{
    .name = "--dry-run",
    .help = "Show the settings files that would change without modifying them",
};

constexpr core::ErrorCode failure_code = "gateway_setup_failed";

GatewayInstallation installation_for(const Context& context) {
  return {current_project(context), context.arguments.choice<GatewayInstallTarget>(target_option),
          context.arguments.value(gateway_url_option)};
}

void set_up(const Context& context) {
  const GatewayInstallation installation = installation_for(context);
  const bool reused_key = installation.install();

  const auto target = context.arguments.choice<GatewayInstallTarget>(target_option);
  const bool has_codex = target != GatewayInstallTarget::claude;
  const std::string label =
      target == GatewayInstallTarget::all ? "codex,claude" : context.arguments.text(target_option);
  std::string text = fmt::format(
      "Corvane AI Gateway configured for {}. The project key is in the OS credential store.",
      label);
  if (has_codex) text += "\n\nStart Codex:\n  codex --profile corvane";
  if (target != GatewayInstallTarget::codex) text += "\n\nStart Claude Code:\n  claude";
  text +=
      fmt::format("\n\nVerify:\n  {} --beta agent gateway status", core::display_command_name());
  // Without the URL that the set-up was given, the check would look for the hosted one.
  if (const auto url = context.arguments.value(gateway_url_option))
    text += " --gateway-url " + base::shell_quote(*url);
  if (reused_key) text += "\nReused the existing project Gateway key.";

  const json::Object report{
      {"agents", label},          {"codex_profile", has_codex ? json::Value("corvane") : nullptr},
      {"credential_store", "os"}, {"profile", installation.profile()},
      {"reused_key", reused_key}, {"status", "configured"},
  };
  core::print_result(context.presentation, report, text);
}

std::string label_of(SettingsStatus status) {
  return base::replace_all(json::name_of(status), "_", " ");
}

void show_status(const Context& context) {
  const GatewayInstallation installation = installation_for(context);
  const auto codex = installation.status_of(gateway::codex_settings);
  const auto claude = installation.status_of(gateway::claude_settings);
  const SettingsStatus overall = merge_config_status(codex.value_or(SettingsStatus::configured),
                                                     claude.value_or(SettingsStatus::configured));

  std::string text = fmt::format("Project: {}\nOverall: {}\nGateway credential: not checked",
                                 installation.project().full_name(), label_of(overall));
  if (codex) text += "\nCodex: " + label_of(*codex);
  if (claude) text += "\nClaude Code: " + label_of(*claude);

  const json::Object report{
      {"claude", json::to_value(claude)},
      {"codex", json::to_value(codex)},
      {"credential", "not_checked"},
      {"organization", installation.project().organization_name},
      {"profile", installation.profile()},
      {"project", installation.project().project_name},
      {"status", json::name_of(overall)},
  };
  core::print_result(context.presentation, report, text);
}

void remove_settings(const Context& context) {
  const auto updates = installation_for(context).plan_removal();
  const auto report = [&](std::string_view status, std::string text) {
    std::vector<std::string> paths;
    for (const agents::AgentSettingsUpdate& update : updates) {
      paths.push_back(update.prior.path);
      text += "\n  " + core::terminal_safe(paths.back()).text;
    }
    core::print_result(
        context.presentation,
        json::Object{{"credential", "retained"}, {"status", status}, {"updated", paths}},
        text +
            "\nThe project Gateway key remains in the OS credential store for a later reinstall.");
  };

  if (updates.empty())
    return report("already_removed", "No recognized Corvane Gateway settings were present.");
  if (context.arguments.has(dry_run_flag)) return report("dry_run", "Would update:");
  if (!context.consent.yes) {
    core::fail({ErrorCategory::usage, "gateway_remove_confirmation_required"},
               "Cannot remove Gateway settings because {}; preview with --dry-run, then pass --yes",
               context.consent.no_input ? "--no-input requires explicit confirmation"
                                        : "explicit confirmation is required");
  }
  agents::commit_agent_settings_transaction(updates);
  report("removed", "Removed Corvane Gateway settings from:");
}

args::Command status_command() {
  return {
      .name = "status",
      .about = "Show whether Codex and Claude Code have the expected Gateway settings",
      .long_after_help =
          R"(This checks agent settings without reading the project key from the OS credential store.

Examples:
  corvane --beta agent gateway status
  corvane --beta agent gateway status --agent codex)",
      .run = agent_action(failure_code, show_status),
  };
}

args::Command remove_command() {
  return {
      .name = "remove",
      .about = "Remove recognized Corvane-managed agent settings while retaining the project key",
      .long_after_help =
          R"(Only settings that still carry Corvane's managed identity are changed. The project key remains in the OS credential store.

Examples:
  corvane --beta agent gateway remove --dry-run
  corvane --beta agent gateway remove --yes)",
      .arguments = {dry_run_flag},
      .run = agent_action(failure_code, remove_settings),
  };
}

} // namespace

args::Command agent_gateway_command() {
  return {
      .name = "gateway",
      .about = "Install a persistent AI Gateway credential for Codex or Claude Code",
      .long_after_help =
          R"(This creates a key that can only use the project's Gateway, unless the one from an earlier run is still active. The key stays in the OS credential store, and the agents ask this program for it.

Examples:
  corvane --beta agent gateway
  corvane --beta agent gateway --agent claude
  corvane --beta agent gateway --gateway-url https://gateway.example.com/proxy)",
      .arguments = {target_option, data_dir_option, gateway_url_option},
      .subcommands = args::commands(status_command(), remove_command()),
      .run = agent_action(failure_code, set_up),
  };
}

} // namespace corvane::commands
