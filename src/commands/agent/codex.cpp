#include "agents/codex_telemetry.h"
#include "base/text.h"
#include "commands/agent/agent.h"
#include "commands/data_dir.h"

namespace corvane::commands {

namespace {

using agents::ExporterConfigState;
using agents::ExporterStatus;
using agents::NativeExportState;
using agents::PluginState;

constexpr std::array<args::Choice, 3> capture_choices{{
    {"full", "Also export prompts, responses, and tool content, which may contain secrets"},
    {"no-tool-content", "Export turns without tool inputs and outputs"},
    {"metadata-only", "Export usage and timing without message or tool content"},
}};

constexpr args::Argument capture_option{
    .name = "--capture",
    .value_name = "CAPTURE",
    .help = "Choose how much of each turn may leave this machine",
    .choices = capture_choices,
    .default_value = "full",
};

constexpr args::Argument delete_config_flag{
    .name = "--delete-config",
    .help = "Also delete the exporter config containing its project write token",
};

constexpr core::ErrorCode failure_code = "codex_exporter_failed";

void configure(const Context& context) {
  const auto capture = context.arguments.choice<agents::CaptureMode>(capture_option);
  const std::string config_path = agents::configure_codex_telemetry(
      context.arguments.text(data_dir_option), context.target, capture);
  const json::Object report{
      {"capture", json::name_of(capture)},
      {"config_path", config_path},
      {"restart_required", true},
      {"status", "configured"},
  };
  core::print_result(context.presentation, report,
                     "Codex telemetry configured for Corvane. Restart Codex, then review the "
                     "enrichment hooks with `/hooks` if prompted.");
}

std::string_view describe(NativeExportState state) {
  switch (state) {
  case NativeExportState::configured: return "configured for Corvane";
  case NativeExportState::disabled: return "disabled";
  case NativeExportState::other_destination: return "configured for another destination";
  case NativeExportState::invalid: break;
  }
  return "unrecognized configuration";
}

std::string describe(const agents::PluginStatus& plugin) {
  if (!plugin.version) return "not installed";
  return fmt::format("installed {} ({})",
                     plugin.state == PluginState::enabled ? "and enabled" : "but disabled",
                     *plugin.version);
}

std::string describe_env_file(const ExporterStatus& status) {
  if (status.config == ExporterConfigState::missing) return "missing";
  const bool is_unsafe = status.config == ExporterConfigState::unsafe_permissions;
  return status.config_path + (is_unsafe ? " (unsafe permissions)" : "");
}

void show_status(const Context& context) {
  const ExporterStatus status = agents::inspect_codex_telemetry();
  std::vector<std::string> lines;
  const auto add = [&](std::string_view label, std::string_view value) {
    lines.push_back(fmt::format("{}: {}", label, core::terminal_safe(value).text));
  };
  add("Codex",
      status.codex == agents::CodexAvailability::available ? "available" : "not available");
  add("Native config", status.native_config_path);
  add("Native traces", describe(status.native_traces));
  add("Native logs", describe(status.native_logs));
  add("Plugin", describe(status.plugin));
  add("Enrichment config", describe_env_file(status));
  add("Destination", status.destination.value_or("not configured"));
  add("Capture", status.capture ? json::name_of(*status.capture) : "not configured");
  add("Write token", json::name_of(status.credential));
  core::print_result(context.presentation, status, base::join(lines, "\n"));
}

// Every failure of `agent codex` has the group's code, these too: a declined answer ends with
// status 1 rather than the 9 of other confirmations, and one text stands for either obstacle.
constexpr core::Refusals deletion_refusals{
    .cannot_ask = {ErrorCategory::application, failure_code,
                   "deleting the exporter credential requires --yes when no interactive terminal "
                   "is available"},
    .declined = {ErrorCategory::application, failure_code,
                 "exporter credential deletion was cancelled"},
    .failed = {ErrorCategory::application, failure_code, "{cause}"},
};

void confirm_deletion(const core::Consent& consent) {
  core::confirm(consent, {.text = "Delete the local Codex exporter credential?"},
                deletion_refusals);
}

void remove_exporter(const Context& context) {
  const bool delete_config = context.arguments.has(delete_config_flag);
  if (delete_config) confirm_deletion(context.consent);
  agents::remove_codex_telemetry(delete_config);
  core::print_result(context.presentation,
                     json::Object{{"config_deleted", delete_config}, {"status", "removed"}},
                     delete_config ? "Codex Corvane Exporter and its local credential removed."
                                   : "Codex Corvane Exporter removed. Its local credential was "
                                     "retained for a later reinstall.");
}

args::Command configure_command() {
  return {
      .name = "configure",
      .about = "Install the exporter and send completed Codex turns to this project",
      .long_after_help =
          R"(This applies to every Codex session of yours, in any directory. It creates a project write token, unless the one from an earlier run is still active, and keeps it in files that only you can read.

Examples:
  corvane --beta agent codex configure
  corvane --beta agent codex configure --capture metadata-only)",
      .arguments = {capture_option},
      .run = agent_action(failure_code, configure),
  };
}

args::Command status_command() {
  return {
      .name = "status",
      .about = "Check plugin, destination, capture, and credential configuration",
      .long_after_help =
          R"(This checks local files and the local Codex, and does not contact Corvane.

Examples:
  corvane --beta agent codex status)",
      .run = agent_action(failure_code, show_status),
  };
}

args::Command remove_command() {
  return {
      .name = "remove",
      .about = "Remove the exporter plugin and optionally its local credential",
      .long_after_help = R"(The write token stays valid until you revoke it in Corvane.

Examples:
  corvane --beta agent codex remove
  corvane --beta agent codex remove --delete-config --yes)",
      .arguments = {delete_config_flag},
      .run = agent_action(failure_code, remove_exporter),
  };
}

} // namespace

args::Command agent_codex_command() {
  return {
      .name = "codex",
      .about = "Manage Codex's own Corvane telemetry",
      .long_after_help = R"(Gateway inference is configured separately.

Examples:
  corvane --beta agent codex configure
  corvane --beta agent codex status)",
      .arguments = {data_dir_option},
      .subcommands = args::commands(configure_command(), status_command(), remove_command()),
  };
}

} // namespace corvane::commands
