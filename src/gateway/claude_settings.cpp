#include "gateway/agent_settings.h"

#include "agents/claude_settings.h"
#include "agents/locations.h"
#include "base/text.h"
#include "gateway/url.h"

namespace corvane::gateway {

namespace {

constexpr std::string_view helper_key = "apiKeyHelper";
constexpr std::string_view base_url_key = "ANTHROPIC_BASE_URL";

/// Always an object.
json::Value parse_settings(std::string_view text) {
  json::Value settings = agents::parse_claude_settings(text.empty() ? "{}" : text);
  if (!settings.if_object()) throw base::Error("Claude settings.json must contain a JSON object");
  return settings;
}

std::string credential_helper_command(const GatewayAccess& access,
                                      std::string_view family = "agent proxy") {
  return fmt::format("{} {} credential --profile {}", base::shell_quote(access.executable), family,
                     access.profile);
}

std::string base_url_of(const GatewayAccess& access) {
  return join_gateway_path(access.url, "anthropic").to_string();
}

bool is_present(std::string_view text) {
  const json::Value settings = parse_settings(text);
  return base::contains(settings[helper_key].text(), " proxy credential --profile ") &&
         settings["env"].find(base_url_key);
}

[[noreturn]] void refuse(std::string_view finding) {
  throw base::Error("Claude settings.json already {}; remove it before installing Corvane Gateway",
                    finding);
}

std::string install_claude_gateway_settings(std::string_view text, const GatewayAccess& access) {
  json::Object settings = std::move(*parse_settings(text).if_object());
  const std::string command = credential_helper_command(access);
  if (const json::Value* helper = settings.find(helper_key)) {
    if (!helper->if_string())
      throw base::Error("Claude settings.json has a non-string `apiKeyHelper` setting");
    if (helper->text() != command) refuse("has an `apiKeyHelper`");
  }

  json::Object* env = agents::claude_env_of(settings);
  if (!env) throw base::Error("Claude settings.json has a non-object `env` setting");
  for (const std::string_view name : {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY"}) {
    if (env->contains(name)) refuse(fmt::format("defines `{}`", name));
  }
  if (const json::Value* url = env->find(base_url_key); url && url->text() != base_url_of(access)) {
    refuse("defines a different `ANTHROPIC_BASE_URL`");
  }
  env->set(base_url_key, base_url_of(access));
  settings.set(helper_key, command);
  return agents::claude_settings_text(settings);
}

SettingsStatus claude_gateway_settings_status(std::string_view text, const GatewayAccess& access) {
  const json::Value settings = parse_settings(text);
  const json::Value* helper = settings.find(helper_key);
  const json::Value* url = settings["env"].find(base_url_key);
  if (!helper && !url) return SettingsStatus::not_configured;

  const bool is_current = helper && helper->text() == credential_helper_command(access);
  const bool is_older = helper && helper->text() == credential_helper_command(access, "proxy");
  if (helper && !is_current && !is_older) return SettingsStatus::conflict;
  if (url && url->text() != base_url_of(access)) return SettingsStatus::conflict;
  return is_current && url ? SettingsStatus::configured : SettingsStatus::needs_update;
}

std::string remove_claude_gateway_settings(std::string_view text, SettingsStatus status) {
  if (status == SettingsStatus::conflict) {
    throw base::Error(
        "Claude Code settings contain Gateway values not owned by Corvane; no changes were made");
  }
  json::Object settings = std::move(*parse_settings(text).if_object());
  settings.remove(helper_key);
  agents::remove_from_claude_env(settings, base_url_key);
  return agents::claude_settings_text(settings);
}

} // namespace

constinit const AgentSettingsFormat claude_settings{
    .agent = agents::CodingAgent::claude,
    .path = agents::claude_settings_path,
    .is_present = is_present,
    .status = claude_gateway_settings_status,
    .install = install_claude_gateway_settings,
    .remove = remove_claude_gateway_settings,
};

} // namespace corvane::gateway
