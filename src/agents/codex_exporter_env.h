#pragma once

// The `KEY=value` file from which the exporter plugin learns its project. Five of its keys are
// ours, and every other line is the user's. Failures are `Error`s.

#include "agents/settings_transaction.h"
#include "json/record.h"

namespace corvane::agents {

/// The two reduced modes differ only in what the plugin sends.
enum class CaptureMode { full, no_tool_content, metadata_only };
JSON_ENUM(CaptureMode, "full", "no_tool_content", "metadata_only");

/// Linux always tells a file's permissions, so "unknown_permissions" is never reported.
enum class ExporterConfigState { missing, owner_only, unsafe_permissions };
JSON_ENUM(ExporterConfigState, "missing", "protected", "unsafe_permissions");

/// Where Codex's telemetry goes, as far as it is on record.
struct ExporterSettings {
  std::optional<std::string> base_url;
  std::optional<std::string> token;
  std::optional<std::string> token_id = {};
  std::optional<CaptureMode> capture;
};

struct ExporterEnv {
  SettingsFile file;
  ExporterConfigState state = ExporterConfigState::missing;
  ExporterSettings settings = {};
};

ExporterEnv read_codex_exporter_env(const std::string& path);

/// The user's lines of `existing`, and then ours. Each of the settings must be present.
std::string edit_codex_exporter_env(std::string_view existing, const ExporterSettings& settings);

/// Closes the default directory to other users. One that the user chose is left as it is.
void protect_exporter_directory(const std::string& path);

/// A file that is gone already is no failure.
void delete_codex_exporter_env(const std::string& path);

} // namespace corvane::agents
