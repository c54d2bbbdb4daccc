#include "agents/claude_helper.h"
#include "agents/claude_telemetry.h"
#include "commands/agent/agent.h"
#include "commands/data_dir.h"

namespace corvane::commands {

namespace {

using agents::ClaudeCaptureMode;

constexpr std::array<args::Choice, 2> capture_choices{{
    {"full",
     "Also export messages, tool inputs/outputs, and raw API bodies, which may contain secrets"},
    {"metadata-only", "Export usage and timing without message or tool content"},
}};

constexpr args::Argument capture_option{
    .name = "--capture",
    .value_name = "CAPTURE",
    .help = "Choose whether prompts, responses, and tool details may leave this machine",
    .choices = capture_choices,
    .default_value = "full",
};

constexpr args::Argument dry_run_flag{
    .name = "--dry-run",
    .help = "Preview removal without changing settings",
};

constexpr args::Argument binding_option{
    .name = "--profile",
    .value_name = "PROFILE",
    .help = "Non-secret binding to the origin, organization, and project selected during setup",
    .required = true,
};

constexpr args::Argument consent_option{
    .name = "--capture",
    .value_name = "CAPTURE",
    .help = "Capture consent fixed by the configuration that installed this helper",
    .choices = capture_choices,
    .required = true,
};

constexpr core::ErrorCode failure_code = "claude_telemetry_failed";

void print_report(const Context& context, const agents::ClaudeTelemetryReport& report,
                  std::string_view advice = "") {
  core::print_result(
      context.presentation, report,
      fmt::format("Claude Code telemetry: {}\nProject: {}/{}\nDestination: {}\nCapture: {}\n"
                  "Gateway settings and project credentials are unchanged.{}",
                  report.status, report.organization, report.project,
                  core::terminal_safe(report.destination).text,
                  report.capture ? json::name_of(*report.capture) : "not configured", advice));
}

void configure(const Context& context) {
  const auto report = agents::configure_claude_telemetry(
      context.arguments.text(data_dir_option), context.target,
      context.arguments.choice<ClaudeCaptureMode>(capture_option));
  print_report(context, report,
               "\nRestart Claude Code, submit a prompt, then check the project's Live view for "
               "Claude Code events.");
}

void show_status(const Context& context) {
  print_report(context, agents::inspect_claude_telemetry(context.arguments.text(data_dir_option)));
}

void remove_settings(const Context& context) {
  const bool dry_run = context.arguments.has(dry_run_flag);
  if (!dry_run && !context.consent.yes) {
    core::fail({ErrorCategory::usage, "claude_remove_confirmation_required"},
               "preview with `corvane --beta agent claude remove --dry-run`, then pass --yes to "
               "remove telemetry settings");
  }
  print_report(context,
               agents::remove_claude_telemetry(context.arguments.text(data_dir_option), dry_run));
}

void print_headers(const Context& context) {
  const json::Object headers = agents::claude_otlp_headers({
      .data_dir = context.arguments.text(data_dir_option),
      .binding = context.arguments.text(binding_option),
      .capture = context.arguments.choice<ClaudeCaptureMode>(consent_option),
  });
  base::with_context("could not write OTLP authorization headers",
                     [&] { core::write_stdout_line(json::to_text(headers)); });
}

args::Command configure_command() {
  return {
      .name = "configure",
      .about = "Configure user-level Claude Code metrics, logs, and beta traces for the connected "
               "project",
      .long_after_help =
          R"(This applies to every Claude Code session of yours, in any directory. The settings get no token: Claude Code asks this program for it each time.

Examples:
  corvane --beta agent claude configure
  corvane --beta agent claude configure --capture metadata-only)",
      .arguments = {capture_option},
      .run = agent_action(failure_code, configure),
  };
}

args::Command status_command() {
  return {
      .name = "status",
      .about =
          "Inspect local telemetry settings without contacting Corvane or opening the keychain",
      .long_after_help = R"(This checks local settings, not ingestion or remote token validity.

Examples:
  corvane --beta agent claude status)",
      .run = agent_action(failure_code, show_status),
  };
}

args::Command remove_command() {
  return {
      .name = "remove",
      .about = "Remove matching Corvane telemetry settings without changing Gateway access",
      .long_after_help = R"(The SDK credential and Gateway settings are retained.

Examples:
  corvane --beta agent claude remove --dry-run
  corvane --beta agent claude remove --yes)",
      .arguments = {dry_run_flag},
      .run = agent_action(failure_code, remove_settings),
  };
}

args::Command headers_command() {
  return {
      .name = "headers",
      .about = "Print SDK authorization headers for Claude's OTLP exporter",
      .long_after_help =
          "Claude Code runs this with the arguments that `corvane --beta agent claude configure` "
          "wrote into its settings. It prints the project's write token, whatever the output "
          "format, but only while Claude Code's environment matches what was configured.",
      // Its command line in Claude Code's settings carries no `--beta`, and must keep working.
      .beta = false,
      .arguments = {binding_option, consent_option},
      .run = agent_action(failure_code, print_headers),
  };
}

} // namespace

args::Command agent_claude_command() {
  return {
      .name = "claude",
      .about = "Manage Claude Code's own Corvane telemetry",
      .long_after_help = R"(Gateway inference is configured separately.

Examples:
  corvane --beta agent claude configure
  corvane --beta agent claude status)",
      .arguments = {data_dir_option},
      .subcommands = args::commands(configure_command(), status_command(), remove_command(),
                                    headers_command()),
  };
}

} // namespace corvane::commands
