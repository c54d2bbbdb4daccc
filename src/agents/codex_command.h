#pragma once

// The one way in which Codex is run for its answers. Failures are `Error`s.

#include "base/deadline.h"
#include "json/record.h"

namespace corvane::agents {

constexpr std::chrono::seconds codex_timeout{45};

/// The standard output of a run that succeeded. Codex sees none of our credentials. `timeout` also
/// bounds a descendant that keeps its streams open, and then ends its whole process group.
std::string run_codex_command(const std::vector<std::string>& arguments,
                              std::chrono::seconds timeout = codex_timeout);

/// Fails unless Codex is installed and runs.
void probe_codex_version();

struct PluginRecord {
  std::string id; ///< "plugin@catalog"
  bool enabled;
  std::string version;
};
JSON_RECORD(PluginRecord, (id, "pluginId"), enabled, version);

/// In Codex's order.
std::vector<PluginRecord> list_codex_plugins();

} // namespace corvane::agents
