#pragma once

// The exporter plugin. Codex installs it from a catalog that we write, which pins the revision that
// goes with this build. Failures are `Error`s.

#include "agents/codex_command.h"
#include "agents/settings_transaction.h"

namespace corvane::agents {

/// The catalog's directory, beside Codex's config.toml.
std::string codex_catalog_root(const std::string& config_path);

/// Refuses a catalog that is not ours, of whatever revision.
SettingsFile read_codex_catalog(const std::string& root);

/// Writes and registers the catalog, and installs the plugin in place of one that came from the
/// public catalog, which is put back when that fails.
void install_exporter_plugin(const std::string& root, const SettingsFile& catalog);

/// Those from our catalog and from the public one, in Codex's order.
std::vector<PluginRecord> list_exporter_plugins();

void remove_codex_plugin(std::string_view id);

} // namespace corvane::agents
