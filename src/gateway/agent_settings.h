#pragma once

// What the agents' files say about the Gateway. They get its URL and a command that prints the key,
// never the key itself. These functions take a file's text, which is empty when the file is
// missing, and only compute. Failures are `Error`s.

#include "agents/discovery.h"
#include "agents/settings_status.h"
#include "base/url.h"

namespace corvane::gateway {

using agents::SettingsStatus;

/// What the settings point at.
struct GatewayAccess {
  base::Url url;
  std::string executable;
  std::string profile;
};

/// One agent's way of keeping them.
struct AgentSettingsFormat {
  agents::CodingAgent agent;
  std::string (*path)();

  /// True for settings of ours, for whatever project or executable.
  bool (*is_present)(std::string_view text);
  SettingsStatus (*status)(std::string_view text, const GatewayAccess& access);

  /// The new text. Refuses to replace a value that is not ours.
  std::string (*install)(std::string_view text, const GatewayAccess& access);
  /// The new text, for settings whose status is that. Refuses a conflict.
  std::string (*remove)(std::string_view text, SettingsStatus status);
};

/// A model provider in the `corvane` profile. Another executable or profile is `needs_update`.
extern const AgentSettingsFormat codex_settings;

/// `apiKeyHelper` and the base URL. Another executable or profile is a `conflict`.
extern const AgentSettingsFormat claude_settings;

} // namespace corvane::gateway
