#pragma once

// Codex's export of its own telemetry to a directory's project. It has three pieces: the exporters
// in config.toml, the exporter plugin, and the plugin's env file. Failures are `Error`s.

#include "agents/codex_config.h"
#include "config/target.h"

namespace corvane::agents {

enum class CodexAvailability { available, unavailable };
JSON_ENUM(CodexAvailability, "available", "unavailable");

enum class ExporterCredential { configured, missing };
JSON_ENUM(ExporterCredential, "configured", "missing");

enum class PluginState { not_installed, enabled, disabled };
JSON_ENUM(PluginState, "not_installed", "enabled", "disabled");

struct PluginStatus {
  static constexpr auto json_order = json::MemberOrder::sorted;
  PluginState state = PluginState::not_installed;
  std::optional<std::string> version;
};
JSON_RECORD(PluginStatus, state, version);

struct ExporterStatus {
  static constexpr auto json_order = json::MemberOrder::sorted;
  json::Nullable<CaptureMode> capture;
  CodexAvailability codex;
  ExporterConfigState config;
  std::string config_path;
  ExporterCredential credential;
  json::Nullable<std::string> destination;
  std::string native_config_path;
  NativeExportState native_logs;
  NativeExportState native_traces;
  PluginStatus plugin;
};
JSON_RECORD(ExporterStatus, capture, codex, config, config_path, credential, destination,
            native_config_path, native_logs, native_traces, plugin);

/// Installs or repairs all three, and returns the env file's path. Whatever can be refused is
/// refused before anything is written, and a write token is created last, unless the one on record
/// is still active.
std::string configure_codex_telemetry(const std::string& data_dir,
                                      const config::TargetOptions& options, CaptureMode capture);

/// Asks nobody but the local Codex, and works without it.
ExporterStatus inspect_codex_telemetry();

/// When a plugin cannot be removed, config.toml is put back and the env file stays.
void remove_codex_telemetry(bool delete_env_file);

} // namespace corvane::agents
