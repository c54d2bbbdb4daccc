#pragma once

// Codex's own OpenTelemetry exporters, in the `[otel]` table of its config.toml. An exporter is
// ours when it has the endpoint and the token that are on record. Failures are `Error`s.

#include "agents/codex_exporter_env.h"
#include "toml/document.h"

namespace corvane::agents {

enum class NativeExportState { configured, disabled, other_destination, invalid };
JSON_ENUM(NativeExportState, "configured", "disabled", "other_destination", "invalid");

struct NativeExporter {
  std::string_view key;
  std::string_view signal;
  std::string_view path;
};

constexpr NativeExporter trace_exporter{"trace_exporter", "trace", "/v1/traces"};
constexpr NativeExporter log_exporter{"exporter", "log", "/v1/logs"};

/// Also for a profile's file, which has the same form.
toml::Document parse_codex_config(std::string_view text);

/// A file that is missing or blank gives an empty document.
toml::Document codex_config_document(const SettingsFile& file);

NativeExportState native_export_state(const toml::Document& config, const NativeExporter& exporter,
                                      const ExporterSettings& recorded);

/// Refuses to replace an exporter that is not ours. `wanted` has a base URL, a token and a capture.
void edit_codex_otel_settings(toml::Document& config, const ExporterSettings& wanted,
                              const ExporterSettings& recorded);

/// Takes out our exporters, and `[otel]` when nothing is left of it.
void remove_codex_otel_settings(toml::Document& config, const ExporterSettings& recorded);

} // namespace corvane::agents
