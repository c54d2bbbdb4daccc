#include "agents/codex_config.h"

#include "base/text.h"
#include "base/unicode.h"
#include "toml/read.h"

namespace corvane::agents {

namespace {

using enum NativeExportState;

toml::Path otel_key(std::string_view key) { return {"otel", std::string(key)}; }

std::string endpoint_of(const NativeExporter& exporter, std::string_view base_url) {
  return fmt::format("{}{}", base::trim_trailing_bytes(base_url, "/"), exporter.path);
}

void set_exporter(toml::Document& config, const NativeExporter& exporter,
                  const ExporterSettings& wanted) {
  config.set(otel_key(exporter.key),
             fmt::format(R"({{ otlp-http = {{ endpoint = {}, protocol = "json", )"
                         R"(headers = {{ Authorization = {} }} }} }})",
                         toml::quote(endpoint_of(exporter, wanted.base_url.value())),
                         toml::quote(wanted.token.value())));
}

} // namespace

toml::Document parse_codex_config(std::string_view text) {
  return base::with_context("Codex config.toml is not valid TOML",
                            [&] { return toml::Document(text); });
}

toml::Document codex_config_document(const SettingsFile& file) {
  const std::string text = file.bytes.value_or("");
  if (!base::is_utf8(text)) throw base::Error("Codex config is not valid UTF-8");
  return parse_codex_config(base::trim(text).empty() ? "" : text);
}

NativeExportState native_export_state(const toml::Document& config, const NativeExporter& exporter,
                                      const ExporterSettings& recorded) {
  const json::Value* item =
      config.is_standard_table({"otel"}) ? config.find(otel_key(exporter.key)) : nullptr;
  if (!item || *item == "none") return disabled;

  const json::Value& otlp = (*item)["otlp-http"];
  const std::string* endpoint = otlp["endpoint"].if_string();
  if (!endpoint) return invalid;
  if (!recorded.base_url || *endpoint != endpoint_of(exporter, *recorded.base_url))
    return other_destination;
  const bool is_ours = recorded.token && otlp["protocol"] == "json" &&
                       otlp["headers"]["Authorization"] == *recorded.token;
  return is_ours ? configured : invalid;
}

void edit_codex_otel_settings(toml::Document& config, const ExporterSettings& wanted,
                              const ExporterSettings& recorded) {
  if (config.find({"otel"}) && !config.is_standard_table({"otel"})) {
    throw base::Error(
        "Codex config.toml has a non-table `otel` setting; update it manually before retrying");
  }
  for (const NativeExporter& exporter : {trace_exporter, log_exporter}) {
    const NativeExportState state = native_export_state(config, exporter, recorded);
    if (state == disabled || (state == configured && recorded.base_url == wanted.base_url))
      continue;
    throw base::Error("Codex already has a {} OpenTelemetry exporter; refusing to replace it. "
                      "Remove that exporter explicitly before retrying",
                      exporter.signal);
  }

  set_exporter(config, trace_exporter, wanted);
  if (wanted.capture == CaptureMode::full) {
    set_exporter(config, log_exporter, wanted);
    config.set(otel_key("log_user_prompt"), "true");
  } else {
    config.set(otel_key(log_exporter.key), toml::quote("none"));
    config.remove(otel_key("log_user_prompt"));
  }
}

void remove_codex_otel_settings(toml::Document& config, const ExporterSettings& recorded) {
  if (native_export_state(config, trace_exporter, recorded) == configured) {
    config.remove(otel_key(trace_exporter.key));
  }
  if (native_export_state(config, log_exporter, recorded) == configured) {
    config.remove(otel_key(log_exporter.key));
    config.remove(otel_key("log_user_prompt"));
  }
  if (config.is_standard_table({"otel"}) && config.values()["otel"] == json::Object())
    config.remove({"otel"});
}

} // namespace corvane::agents
