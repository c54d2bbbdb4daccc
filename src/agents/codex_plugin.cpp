#include "agents/codex_plugin.h"

#include "base/path.h"
#include "base/text.h"
#include "base/unicode.h"
#include "config/build_settings.h"

namespace corvane::agents {

namespace {

constexpr std::string_view own_plugin = "corvane-exporter@corvane-cli";
constexpr std::string_view earlier_plugin = "corvane-exporter@marlwick-skills";

json::Value codex_plugin_catalog_entry(std::string_view revision) {
  const json::Object source{
      {"path", "./plugins/corvane-exporter"},
      {"sha", revision},
      {"source", "git-subdir"},
      {"url", config::build::codex_plugin_repository},
  };
  const json::Object plugin{
      {"category", "Developer tools"},
      {"name", "corvane-exporter"},
      {"policy", json::Object{{"authentication", "ON_INSTALL"}, {"installation", "AVAILABLE"}}},
      {"source", source},
  };
  return json::Object{{"name", "corvane-cli"}, {"plugins", json::Array{plugin}}};
}

bool is_own_catalog(const json::Value& catalog) {
  const auto plugins = catalog["plugins"].elements();
  const std::string_view revision = plugins.empty() ? "" : plugins[0]["source"]["sha"].text();
  return revision.size() == 40 &&
         std::ranges::all_of(revision,
                             [](char digit) { return base::hex_digit_value(digit) >= 0; }) &&
         catalog == codex_plugin_catalog_entry(revision);
}

std::optional<PluginRecord> find_installed(std::string_view id) {
  for (const PluginRecord& plugin : list_codex_plugins()) {
    if (plugin.id == id) return plugin;
  }
  return std::nullopt;
}

void add_codex_plugin(std::string_view id) {
  run_codex_command({"plugin", "add", std::string(id), "--json"});
}

/// Returns what the user has to be told of the outcome.
std::string restore_earlier_plugin() {
  try {
    if (find_installed(own_plugin)) remove_codex_plugin(own_plugin);
    add_codex_plugin(earlier_plugin);
    return "replacement installation failed; previous Corvane exporter restored";
  } catch (const base::Error& error) {
    return fmt::format("replacement installation failed and the previous Corvane exporter could "
                       "not be restored: {}; inspect `codex plugin list --json` and remove `{}` "
                       "before reinstalling with `codex plugin add {}`",
                       error.chain(), own_plugin, earlier_plugin);
  }
}

} // namespace

std::string codex_catalog_root(const std::string& config_path) {
  return base::join_path(base::parent_path(config_path), "corvane-marketplace");
}

SettingsFile read_codex_catalog(const std::string& root) {
  SettingsFile file =
      read_agent_settings_file(base::join_path(root, ".agents/plugins/marketplace.json"));
  if (!file.bytes) return file;
  const json::Value catalog = base::with_context("Corvane plugin catalog is not valid JSON",
                                                 [&] { return json::parse(*file.bytes); });
  if (is_own_catalog(catalog)) return file;
  throw base::Error(
      "Corvane plugin catalog was edited; restore or move it before configuring Codex again");
}

void install_exporter_plugin(const std::string& root, const SettingsFile& catalog) {
  if (!base::is_utf8(root)) throw base::Error("Corvane plugin catalog path is not valid UTF-8");
  const json::Value pinned = codex_plugin_catalog_entry(config::build::codex_plugin_revision);
  commit_agent_settings_transaction({{catalog, json::to_text(pinned, {.indented = true})}});
  run_codex_command({"plugin", "marketplace", "add", root, "--json"});

  const auto earlier = find_installed(earlier_plugin);
  if (earlier && !earlier->enabled) {
    throw base::Error("The existing Corvane exporter is disabled; remove it explicitly before "
                      "configuring its replacement");
  }
  if (earlier) remove_codex_plugin(earlier_plugin);
  try {
    add_codex_plugin(own_plugin);
  } catch (base::Error& error) {
    if (earlier) error.add_context(restore_earlier_plugin());
    throw;
  }
}

std::vector<PluginRecord> list_exporter_plugins() {
  std::vector<PluginRecord> plugins = list_codex_plugins();
  std::erase_if(plugins, [](const PluginRecord& plugin) {
    return plugin.id != own_plugin && plugin.id != earlier_plugin;
  });
  return plugins;
}

void remove_codex_plugin(std::string_view id) {
  run_codex_command({"plugin", "remove", std::string(id), "--json"});
}

} // namespace corvane::agents
