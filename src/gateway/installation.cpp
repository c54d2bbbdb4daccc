#include "gateway/installation.h"

#include "base/executables.h"
#include "base/unicode.h"
#include "gateway/keys.h"
#include "gateway/url.h"

namespace corvane::gateway {

using agents::AgentSettingsUpdate;
using agents::read_agent_settings_file;
using agents::SettingsFile;

GatewayInstallation::GatewayInstallation(project::CurrentProject current,
                                         GatewayInstallTarget target,
                                         const std::optional<std::string>& gateway_url)
    : current_(std::move(current)) {
  if (target != GatewayInstallTarget::claude)
    agents_.push_back({&codex_settings, codex_settings.path()});
  if (target != GatewayInstallTarget::codex)
    agents_.push_back({&claude_settings, claude_settings.path()});
  access_.executable = base::current_executable();
  access_.url = gateway_proxy_url(current_.api.origin(), gateway_url);
  access_.profile = gateway_key_profile(current_);
  if (!base::is_utf8(access_.executable))
    throw base::Error("the Corvane executable path is not valid UTF-8");
}

bool GatewayInstallation::install() const {
  std::vector<AgentSettingsUpdate> updates;
  for (const auto& [format, path] : agents_) {
    const SettingsFile file = read_agent_settings_file(path);
    updates.push_back({file, format->install(file.bytes.value_or(""), access_)});
  }

  const config::GatewayKeyStore store(access_.profile);
  const base::HeldLock lock = store.lock();
  const bool reused_key = reuse_or_create_gateway_key(current_, store);
  agents::commit_agent_settings_transaction(updates);
  return reused_key;
}

std::optional<SettingsStatus>
GatewayInstallation::status_of(const AgentSettingsFormat& format) const {
  const auto agent = std::ranges::find(agents_, &format, &Agent::format);
  if (agent == agents_.end()) return std::nullopt;
  return format.status(read_agent_settings_file(agent->path).bytes.value_or(""), access_);
}

std::vector<AgentSettingsUpdate> GatewayInstallation::plan_removal() const {
  std::vector<AgentSettingsUpdate> updates;
  for (const auto& [format, path] : agents_) {
    const SettingsFile file = read_agent_settings_file(path);
    const std::string text = file.bytes.value_or("");
    const SettingsStatus status = format->status(text, access_);
    if (status == SettingsStatus::not_configured) continue;
    std::string remaining = format->remove(text, status);
    if (remaining != text) updates.push_back({file, std::move(remaining)});
  }
  return updates;
}

} // namespace corvane::gateway
