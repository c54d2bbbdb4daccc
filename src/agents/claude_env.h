#pragma once

// The variables with which Claude Code exports its telemetry.

#include "json/record.h"

namespace corvane::agents {

enum class ClaudeCaptureMode { full, metadata_only };
JSON_ENUM(ClaudeCaptureMode, "full", "metadata_only");

/// Version 1 had no traces, and never exported tool content or API bodies.
constexpr uint32_t claude_env_version = 2;

/// The ones that let content leave the machine.
constexpr std::array<std::string_view, 5> claude_content_variables{
    "OTEL_LOG_USER_PROMPTS", "OTEL_LOG_ASSISTANT_RESPONSES", "OTEL_LOG_TOOL_DETAILS",
    "OTEL_LOG_TOOL_CONTENT", "OTEL_LOG_RAW_API_BODIES",
};

struct FixedVariable {
  std::string_view name;
  std::string_view value;
};

constexpr std::array<FixedVariable, 5> claude_exporter_variables{{
    {"CLAUDE_CODE_ENABLE_TELEMETRY", "1"},
    {"OTEL_METRICS_EXPORTER", "otlp"},
    {"OTEL_LOGS_EXPORTER", "otlp"},
    {"OTEL_TRACES_EXPORTER", "otlp"},
    {"OTEL_EXPORTER_OTLP_PROTOCOL", "http/protobuf"},
}};

json::Object claude_telemetry_env(std::string_view destination, ClaudeCaptureMode capture,
                                  uint32_t version);

/// True when `env` is an object with that whole block, and with nothing that overrides it.
bool env_matches_telemetry_block(const json::Value& env, std::string_view destination,
                                 ClaudeCaptureMode capture, uint32_t version);

/// The names that could send the telemetry, and so the write token, somewhere else, or that a
/// reader which ignores case would take for ours.
std::vector<std::string> otlp_override_names(const json::Object& env);

} // namespace corvane::agents
