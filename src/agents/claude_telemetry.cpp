#include "agents/claude_telemetry.h"

#include "agents/claude_helper.h"
#include "agents/claude_settings.h"
#include "agents/locations.h"
#include "agents/settings_status.h"
#include "agents/settings_transaction.h"
#include "base/directory.h"
#include "base/path.h"
#include "base/text.h"
#include "config/urls.h"
#include "project/current_project.h"

namespace corvane::agents {

namespace {

using enum SettingsStatus;

constexpr std::string_view helper_key = "otelHeadersHelper";

struct TelemetryReceipt {
  uint32_t version;
  std::string helper;
  std::string destination;
  ClaudeCaptureMode capture;
};
JSON_RECORD(TelemetryReceipt, version, helper, destination, capture);

/// All that the three commands start from.
struct Installation {
  project::LocalProjectTarget target;
  SettingsFile receipt_file = {};
  SettingsFile settings_file = {};
  json::Value settings = {}; ///< an object
  ClaudeHelper helper = {};
  TelemetryReceipt wanted = {};

  std::optional<TelemetryReceipt> matched = {}; ///< the receipt, when the settings are as it says
  bool edited = false;                          ///< they have its helper, but are not
};

bool is_supported(const TelemetryReceipt& receipt) {
  try {
    config::parse_base_url(receipt.destination);
    return receipt.version == 1 || receipt.version == claude_env_version;
  } catch (const base::Error&) {
    return false;
  }
}

std::optional<TelemetryReceipt> parse_receipt(const SettingsFile& file) {
  if (!file.bytes) return std::nullopt;
  auto receipt = json::try_parse<TelemetryReceipt>(*file.bytes);
  if (!receipt) {
    throw base::Error(
        "Claude telemetry ownership receipt is invalid; restore it before changing settings");
  }
  if (!is_supported(*receipt)) {
    throw base::Error("Claude telemetry ownership receipt has an unsupported version or target");
  }
  return receipt;
}

/// Without a `capture`, the one on the receipt stands.
Installation read_installation(const std::string& data_dir,
                               std::optional<ClaudeCaptureMode> capture = std::nullopt) {
  const auto directory = base::canonical_path(data_dir);
  if (!directory) throw base::Error("could not open project credentials; run `corvane init` first");
  const auto target = project::load_local_project_target(*directory);
  if (!target) throw base::Error("project credentials are missing; run `corvane init` first");

  Installation found{.target = *target};
  const std::string path = claude_settings_path();
  found.receipt_file =
      read_agent_settings_file(base::join_path(base::parent_path(path), ".corvane-telemetry.json"));
  const auto receipt = parse_receipt(found.receipt_file);
  found.settings_file = read_agent_settings_file(path);
  found.settings = parse_claude_settings(found.settings_file.bytes.value_or("{}"));
  if (!found.settings.if_object()) throw base::Error("Claude settings.json must contain an object");

  if (!capture) capture = receipt ? receipt->capture : ClaudeCaptureMode::full;
  found.helper = {*directory, telemetry_binding(*target), *capture};
  found.wanted = {claude_env_version, claude_helper_command(found.helper), target->api_origin,
                  *capture};
  if (receipt && found.settings[helper_key] == receipt->helper) {
    found.edited = !env_matches_telemetry_block(found.settings["env"], receipt->destination,
                                                receipt->capture, receipt->version);
    if (!found.edited) found.matched = receipt;
  }
  return found;
}

bool has_telemetry_variables(const json::Object& env) {
  return std::ranges::any_of(env, [](const json::Member& entry) {
    return base::ascii_upper(entry.key).starts_with("OTEL_") ||
           entry.key == "CLAUDE_CODE_ENABLE_TELEMETRY";
  });
}

/// Of `identity`, only the helper and the destination count.
SettingsStatus claude_telemetry_status(const json::Value& settings,
                                       const TelemetryReceipt& identity) {
  if (!settings.find(helper_key)) {
    if (!settings.find("env")) return not_configured;
    const json::Object* env = settings["env"].if_object();
    return env && !has_telemetry_variables(*env) ? not_configured : conflict;
  }
  if (settings[helper_key] != identity.helper) return conflict;
  for (const uint32_t version : {1U, claude_env_version}) {
    for (const auto capture : {ClaudeCaptureMode::metadata_only, ClaudeCaptureMode::full}) {
      if (env_matches_telemetry_block(settings["env"], identity.destination, capture, version))
        return configured;
    }
  }
  return needs_update;
}

void add_telemetry(json::Object& settings, const TelemetryReceipt& wanted) {
  const json::Value* helper = settings.find(helper_key);
  const bool is_ours = helper != nullptr;
  if (helper && *helper != wanted.helper) {
    throw base::Error("Claude already has another OTLP header helper; remove it explicitly before "
                      "configuring Corvane");
  }
  json::Object* env = claude_env_of(settings);
  if (!env) throw base::Error("Claude settings.env must be an object");
  if (!otlp_override_names(*env).empty()) {
    throw base::Error("Claude has independent OTLP headers or signal-specific destinations; remove "
                      "those overrides explicitly before configuring Corvane");
  }
  for (const auto& [name, value] :
       claude_telemetry_env(wanted.destination, wanted.capture, wanted.version)) {
    if (const json::Value* existing = env->find(name); !is_ours && existing && *existing != value) {
      throw base::Error("Claude already has different telemetry settings; remove them explicitly "
                        "before configuring Corvane");
    }
    env->set(name, value);
  }
  settings.set(helper_key, wanted.helper);
}

void remove_telemetry(json::Value& settings, const TelemetryReceipt& identity) {
  const uint32_t version = settings["env"].find("OTEL_TRACES_EXPORTER") ? claude_env_version : 1;
  for (const json::Member& entry :
       claude_telemetry_env(identity.destination, identity.capture, version)) {
    remove_from_claude_env(*settings.if_object(), entry.key);
  }
  settings.if_object()->remove(helper_key);
}

AgentSettingsUpdate settings_update(const Installation& installation) {
  return {installation.settings_file, claude_settings_text(*installation.settings.if_object())};
}

ClaudeTelemetryReport report_on(const Installation& installation, std::string_view status) {
  ClaudeTelemetryReport report{
      .capture = {}, // set below from the settings
      .destination = installation.target.api_origin,
      .organization = installation.target.organization,
      .project = installation.target.project,
      .requested_destination = installation.target.api_origin,
      .settings_path = installation.settings_file.path,
      .status = std::string(status),
  };
  if (const json::Value* prompts = installation.settings["env"].find("OTEL_LOG_USER_PROMPTS")) {
    report.capture =
        prompts->text() == "1" ? ClaudeCaptureMode::full : ClaudeCaptureMode::metadata_only;
  }
  return report;
}

} // namespace

ClaudeTelemetryReport configure_claude_telemetry(const std::string& data_dir,
                                                 const config::TargetOptions& options,
                                                 ClaudeCaptureMode capture) {
  Installation found = read_installation(data_dir, capture);
  json::Object& settings = *found.settings.if_object();
  if (found.matched) settings.set(helper_key, found.wanted.helper);
  add_telemetry(settings, found.wanted);

  // Nothing is written unless the helper would work, for a project that exists.
  load_claude_write_token(found.helper);
  project::resolve_current_project(found.helper.data_dir, options);

  commit_agent_settings_transaction(
      {settings_update(found),
       {found.receipt_file, json::to_text(found.wanted, {.indented = true})}});
  return report_on(found, json::name_of(configured));
}

ClaudeTelemetryReport inspect_claude_telemetry(const std::string& data_dir) {
  const Installation found = read_installation(data_dir);
  const bool is_outdated = found.matched && (found.matched->version != found.wanted.version ||
                                             found.matched->helper != found.wanted.helper);
  const SettingsStatus status = found.edited || is_outdated
                                    ? needs_update
                                    : claude_telemetry_status(found.settings, found.wanted);
  return report_on(found, json::name_of(status));
}

ClaudeTelemetryReport remove_claude_telemetry(const std::string& data_dir, bool dry_run) {
  Installation found = read_installation(data_dir);
  if (found.edited) {
    throw base::Error("Claude telemetry settings were edited; configure Corvane again or remove "
                      "those fields explicitly");
  }
  const TelemetryReceipt identity = found.matched.value_or(found.wanted);
  const SettingsStatus status = claude_telemetry_status(found.settings, identity);
  if (status == configured) {
    remove_telemetry(found.settings, identity);
    if (!dry_run) commit_agent_settings_transaction({settings_update(found)});
  } else if (status != not_configured) {
    throw base::Error("Claude telemetry settings differ from this project's managed configuration; "
                      "refusing to remove them");
  }
  ClaudeTelemetryReport report = report_on(found, dry_run ? "dry_run" : "removed");
  report.destination = identity.destination;
  return report;
}

} // namespace corvane::agents
