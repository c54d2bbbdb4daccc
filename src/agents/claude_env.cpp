#include "agents/claude_env.h"

#include "base/text.h"

namespace corvane::agents {

namespace {

constexpr std::string_view traces_exporter = "OTEL_TRACES_EXPORTER";
constexpr std::string_view traces_beta = "CLAUDE_CODE_ENHANCED_TELEMETRY_BETA";

bool is_otlp_override(std::string_view name) {
  const std::string upper = base::ascii_upper(name);
  if (upper.starts_with("OTEL_EXPORTER_OTLP_")) {
    return name != "OTEL_EXPORTER_OTLP_PROTOCOL" && name != "OTEL_EXPORTER_OTLP_ENDPOINT" &&
           name != "OTEL_EXPORTER_OTLP_METRICS_TEMPORALITY_PREFERENCE";
  }
  if (upper == "BETA_TRACING_ENDPOINT") return true;
  return upper != name && (upper.starts_with("OTEL_") || upper == "CLAUDE_CODE_ENABLE_TELEMETRY");
}

} // namespace

json::Object claude_telemetry_env(std::string_view destination, ClaudeCaptureMode capture,
                                  uint32_t version) {
  json::Object block{{"OTEL_EXPORTER_OTLP_ENDPOINT", destination}};
  for (const auto& [name, value] : claude_exporter_variables) block.set(name, value);
  for (const std::string_view name : claude_content_variables) {
    block.set(name, capture == ClaudeCaptureMode::full ? "1" : "0");
  }
  if (version == 1) {
    block.remove(traces_exporter);
    block.set("OTEL_LOG_TOOL_CONTENT", "0");
    block.set("OTEL_LOG_RAW_API_BODIES", "0");
  } else {
    block.set(traces_beta, "1");
  }
  return block;
}

bool env_matches_telemetry_block(const json::Value& env, std::string_view destination,
                                 ClaudeCaptureMode capture, uint32_t version) {
  if (!env.if_object() || !otlp_override_names(*env.if_object()).empty()) return false;
  if (version == 1 && (env.find(traces_exporter) || env.find(traces_beta))) return false;
  return std::ranges::all_of(
      claude_telemetry_env(destination, capture, version),
      [&](const json::Member& entry) { return env[entry.key] == entry.value; });
}

std::vector<std::string> otlp_override_names(const json::Object& env) {
  std::vector<std::string> names;
  for (const json::Member& entry : env) {
    if (is_otlp_override(entry.key)) names.push_back(entry.key);
  }
  return names;
}

} // namespace corvane::agents
