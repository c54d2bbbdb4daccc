#pragma once

// The agents' settings are files that their users also edit. A change is planned from a snapshot,
// and is then made to all of its files or to none. No symbolic link is followed, at any level.
// Failures are `Error`s.

#include "base/descriptor.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::agents {

/// A file as it was read.
struct SettingsFile {
  std::string path;
  std::optional<std::string> bytes = {}; ///< none when it did not exist
};

struct AgentSettingsUpdate {
  SettingsFile prior;
  std::string contents;
};

/// A file, reached through its open directory.
struct AgentSettingsLocation {
  std::string path;
  std::string file_name;
  base::Descriptor directory;

  /// None when the directory is missing and is not to be created.
  static std::optional<AgentSettingsLocation> resolve(const std::string& path,
                                                      bool create_directories);

  std::optional<std::string> read() const;
};

SettingsFile read_agent_settings_file(const std::string& path);

/// Locks all the files without waiting, then replaces each that still is what the update was
/// planned from, by one of mode 0600. After a failure it undoes what it has written.
void commit_agent_settings_transaction(const std::vector<AgentSettingsUpdate>& updates);

} // namespace corvane::agents
