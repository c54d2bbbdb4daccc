#pragma once

#include "agents/settings_transaction.h"
#include "gateway/agent_settings.h"
#include "project/current_project.h"

namespace corvane::gateway {

enum class GatewayInstallTarget { all, codex, claude };

/// The persistent Gateway access of some agents to one project. Only `install` opens the store for
/// the key. Failures are `Error`s.
class GatewayInstallation {
public:
  GatewayInstallation(project::CurrentProject current, GatewayInstallTarget target,
                      const std::optional<std::string>& gateway_url);

  const project::ProjectListingEntry& project() const { return current_.listing; }
  const std::string& profile() const { return access_.profile; }

  /// True when the stored key was reused. Whatever a file's contents make it refuse, it refuses
  /// before a key is created.
  bool install() const;

  /// None for an agent outside the target.
  std::optional<SettingsStatus> status_of(const AgentSettingsFormat& format) const;

  /// Only the files that would change.
  std::vector<agents::AgentSettingsUpdate> plan_removal() const;

private:
  struct Agent {
    const AgentSettingsFormat* format;
    std::string path;
  };

  project::CurrentProject current_;
  std::vector<Agent> agents_;
  GatewayAccess access_;
};

} // namespace corvane::gateway
