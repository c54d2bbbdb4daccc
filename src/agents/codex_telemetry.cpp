#include "agents/codex_telemetry.h"

#include "agents/codex_plugin.h"
#include "agents/locations.h"
#include "base/path.h"
#include "base/text.h"
#include "core/command_name.h"
#include "project/current_project.h"

namespace corvane::agents {

namespace {

using core::ErrorCategory;

/// Case is ignored, because a home directory may be on a file system that ignores it.
void check_separation(const std::string& env_path, const std::string& config_path) {
  const auto names = [](const std::string& path) {
    return base::path_components(base::ascii_lower(path));
  };
  const auto env = names(env_path);
  const auto root = names(codex_catalog_root(config_path));
  if (env == names(config_path) || std::ranges::mismatch(root, env).in1 == root.end()) {
    throw base::Error(
        "exporter config must be separate from Codex config.toml and the Corvane plugin catalog");
  }
}

AgentSettingsUpdate plan_config(const SettingsFile& file, const ExporterSettings& wanted,
                                const ExporterEnv& env) {
  toml::Document config = codex_config_document(file);
  edit_codex_otel_settings(config, wanted, env.settings);
  return {file, config.text()};
}

bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

/// None when the token on record can still be used.
std::optional<project::CreatedToken> create_token_if_needed(const project::CurrentProject& current,
                                                            const ExporterSettings& recorded) {
  if (recorded.base_url == current.api.origin() && has_text(recorded.token) &&
      has_text(recorded.token_id) &&
      project::is_active_project_write_token(current.api, current.listing.id, *recorded.token_id)) {
    return std::nullopt;
  }
  return project::create_project_write_token(current.api, current.listing.id);
}

void write_exporter_settings(const project::CurrentProject& current, const std::string& config_path,
                             const ExporterEnv& env, ExporterSettings wanted) {
  // Codex records its plugins in config.toml, so the file is not what it was before.
  const SettingsFile config = read_agent_settings_file(config_path);
  plan_config(config, wanted, env);

  const auto created = core::with_code({ErrorCategory::application, "codex_token_failed"}, [&] {
    return create_token_if_needed(current, env.settings);
  });
  wanted.token = created ? created->token : env.settings.token;
  wanted.token_id = created ? created->id : env.settings.token_id;
  try {
    protect_exporter_directory(env.file.path);
    commit_agent_settings_transaction(
        {plan_config(config, wanted, env),
         {env.file, edit_codex_exporter_env(env.file.bytes.value_or(""), wanted)}});
  } catch (const base::Error& error) {
    if (!created) throw;
    core::fail(
        {ErrorCategory::partial, "codex_config_failed_after_token_creation"},
        "a project write token was created, but exporter configuration could not be completed; "
        "inspect the Codex native config and revoke the token in Corvane before retrying: {}",
        error.chain());
  }
}

bool is_codex_available() {
  try {
    probe_codex_version();
    return true;
  } catch (const base::Error&) {
    return false;
  }
}

PluginStatus exporter_plugin_status() {
  const std::vector<PluginRecord> plugins = list_exporter_plugins();
  if (plugins.empty()) return {};
  return {plugins[0].enabled ? PluginState::enabled : PluginState::disabled, plugins[0].version};
}

std::optional<AgentSettingsUpdate> plan_config_removal(const ExporterSettings& recorded) {
  if (!recorded.base_url || !recorded.token) return std::nullopt;
  const SettingsFile file = read_agent_settings_file(codex_config_path());
  toml::Document config = codex_config_document(file);
  const std::string before = config.text();
  remove_codex_otel_settings(config, recorded);
  if (config.text() == before) return std::nullopt;
  return AgentSettingsUpdate{file, config.text()};
}

/// Returns what the user has to be told of the outcome.
std::string restore_config(const std::optional<AgentSettingsUpdate>& written) {
  if (!written) return "plugin removal failed; local SDK credentials were retained";
  try {
    const auto& [prior, contents] = *written;
    commit_agent_settings_transaction({{{prior.path, contents}, prior.bytes.value()}});
    return "plugin removal failed; previous native telemetry restored and local SDK credentials "
           "retained";
  } catch (const base::Error& error) {
    return fmt::format("plugin removal was partial and native restoration failed: {}; inspect "
                       "`codex plugin list --json` and retry `corvane --beta agent codex remove`. "
                       "Local SDK credentials were retained",
                       error.chain());
  }
}

} // namespace

std::string configure_codex_telemetry(const std::string& data_dir,
                                      const config::TargetOptions& options, CaptureMode capture) {
  std::string env_path = codex_exporter_env_path();
  const std::string config_path = codex_config_path();
  check_separation(env_path, config_path);
  const auto current = core::with_code({ErrorCategory::application, "codex_project_failed"}, [&] {
    return project::resolve_current_project(data_dir, options);
  });

  const ExporterEnv env = read_codex_exporter_env(env_path);
  const ExporterSettings wanted{
      .base_url = current.api.origin(), .token = "validation-placeholder", .capture = capture};
  plan_config(read_agent_settings_file(config_path), wanted, env); // only for its refusals
  const std::string catalog_root = codex_catalog_root(config_path);
  const SettingsFile catalog = read_codex_catalog(catalog_root);
  probe_codex_version();

  install_exporter_plugin(catalog_root, catalog);
  try {
    write_exporter_settings(current, config_path, env, wanted);
  } catch (const base::Error& error) {
    const auto failure = core::machine_error_from_chain(
        {ErrorCategory::application, "codex_exporter_failed"}, error);
    throw core::CommandFailure(failure.prefix_message(core::rewrite_command_name_in_text(
        "The Codex exporter plugin is installed, but telemetry configuration is incomplete. Run "
        "`corvane --beta agent codex status`, then retry configure or use `corvane --beta agent "
        "codex remove`")));
  }
  return env_path;
}

ExporterStatus inspect_codex_telemetry() {
  const std::string env_path = codex_exporter_env_path();
  const std::string config_path = codex_config_path();
  const bool is_available = is_codex_available();
  const PluginStatus plugin = is_available ? exporter_plugin_status() : PluginStatus();
  const ExporterEnv env = read_codex_exporter_env(env_path);
  const toml::Document config = codex_config_document(read_agent_settings_file(config_path));
  return {
      .capture = env.settings.capture,
      .codex = is_available ? CodexAvailability::available : CodexAvailability::unavailable,
      .config = env.state,
      .config_path = env_path,
      .credential = has_text(env.settings.token) ? ExporterCredential::configured
                                                 : ExporterCredential::missing,
      .destination = env.settings.base_url,
      .native_config_path = config_path,
      .native_logs = native_export_state(config, log_exporter, env.settings),
      .native_traces = native_export_state(config, trace_exporter, env.settings),
      .plugin = plugin,
  };
}

void remove_codex_telemetry(bool delete_env_file) {
  const ExporterEnv env = read_codex_exporter_env(codex_exporter_env_path());
  const auto update = plan_config_removal(env.settings);
  probe_codex_version();
  const std::vector<PluginRecord> plugins = list_exporter_plugins();

  if (update) {
    base::with_context("failed to write Codex native telemetry config",
                       [&] { commit_agent_settings_transaction({*update}); });
  }
  try {
    for (const PluginRecord& plugin : plugins) remove_codex_plugin(plugin.id);
  } catch (base::Error& error) {
    error.add_context(restore_config(update));
    throw;
  }
  if (delete_env_file) delete_codex_exporter_env(env.file.path);
}

} // namespace corvane::agents
