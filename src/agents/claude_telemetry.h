#pragma once

// Claude Code's export of its own telemetry to a directory's project. A receipt beside its settings
// records what was installed, so that our settings can be told from the user's edits. Failures are
// `Error`s, and leave both files as they were.

#include "agents/claude_env.h"
#include "config/target.h"

namespace corvane::agents {

struct ClaudeTelemetryReport {
  static constexpr auto json_order = json::MemberOrder::sorted;
  json::Nullable<ClaudeCaptureMode> capture; ///< as the settings stand after the command
  json::Tag<"not_checked"> credential = {};
  json::Tag<"project_write_token"> credential_source = {};
  std::string destination;
  json::Tag<"unchanged"> gateway = {};
  std::string organization;
  std::string project;
  std::string requested_destination;
  std::string settings_path;
  std::string status;
};
JSON_RECORD(ClaudeTelemetryReport, capture, credential, credential_source, destination, gateway,
            organization, project, requested_destination, settings_path, status);

/// The only one of the three that contacts the platform, to confirm the project.
ClaudeTelemetryReport configure_claude_telemetry(const std::string& data_dir,
                                                 const config::TargetOptions& options,
                                                 ClaudeCaptureMode capture);

ClaudeTelemetryReport inspect_claude_telemetry(const std::string& data_dir);

/// Refuses settings that were edited. The receipt stays, and no longer matches anything.
ClaudeTelemetryReport remove_claude_telemetry(const std::string& data_dir, bool dry_run);

} // namespace corvane::agents
