#include "gateway/agent_settings.h"

#include "agents/codex_config.h"
#include "agents/locations.h"
#include "base/text.h"
#include "base/unicode.h"
#include "gateway/url.h"
#include "toml/read.h"

namespace corvane::gateway {

namespace {

constexpr std::string_view provider_name = "Corvane AI Gateway";

toml::Document parse_profile(std::string_view text) {
  if (!base::is_utf8(text)) throw base::Error("Codex config.toml is not UTF-8");
  return agents::parse_codex_config(text);
}

bool selects_our_provider(const toml::Document& profile) {
  return profile.values()["model_provider"] == "corvane";
}

bool is_present(std::string_view text) {
  const toml::Document profile = parse_profile(text);
  return selects_our_provider(profile) &&
         profile.values()["model_providers"]["corvane"]["name"] == provider_name;
}

void require_table_or_nothing(const toml::Document& profile, const toml::Path& path) {
  if (profile.find(path) && !profile.is_standard_table(path)) {
    throw base::Error("Codex config.toml has a non-table `{}` setting", base::join(path, "."));
  }
}

void check_ownership(const toml::Document& profile) {
  if (profile.values() != json::Object() && !selects_our_provider(profile)) {
    throw base::Error("Codex `corvane.config.toml` already belongs to another profile; remove it "
                      "before installing Corvane Gateway");
  }
  require_table_or_nothing(profile, {"model_providers"});
  require_table_or_nothing(profile, {"model_providers", "corvane"});
  const json::Value* provider = profile.find({"model_providers", "corvane"});
  if (provider && *provider != json::Object() && (*provider)["name"] != provider_name) {
    throw base::Error("Codex config.toml already defines `model_providers.corvane`; remove it "
                      "before installing Corvane Gateway");
  }
  require_table_or_nothing(profile, {"model_providers", "corvane", "auth"});
}

std::string install_codex_gateway_provider(std::string_view text, const GatewayAccess& access) {
  toml::Document profile = parse_profile(text);
  check_ownership(profile);
  const auto set_provider = [&](const char* key, std::string_view value) {
    profile.set({"model_providers", "corvane", key}, toml::quote(value));
  };
  const auto set_auth = [&](const char* key, std::string_view value) {
    profile.set({"model_providers", "corvane", "auth", key}, value);
  };

  profile.set({"model_provider"}, toml::quote("corvane"));
  set_provider("name", provider_name);
  set_provider("base_url", join_gateway_path(access.url, "openai").to_string());
  set_provider("wire_api", "responses");
  set_auth("command", toml::quote(access.executable));
  set_auth("args", fmt::format(R"(["agent", "proxy", "credential", "--profile", {}])",
                               toml::quote(access.profile)));
  set_auth("refresh_interval_ms", "0");
  set_auth("timeout_ms", "20000");
  return profile.text();
}

SettingsStatus codex_gateway_settings_status(std::string_view text, const GatewayAccess& access) {
  const toml::Document profile = parse_profile(text);
  const bool has_provider = profile.is_standard_table({"model_providers"}) &&
                            profile.find({"model_providers", "corvane"});
  if (!selects_our_provider(profile) && !has_provider) return SettingsStatus::not_configured;
  try {
    return install_codex_gateway_provider(text, access) == text ? SettingsStatus::configured
                                                                : SettingsStatus::needs_update;
  } catch (const base::Error&) {
    return SettingsStatus::conflict;
  }
}

std::string remove_codex_gateway_provider(std::string_view text, SettingsStatus status) {
  if (status == SettingsStatus::conflict) {
    throw base::Error(
        "Codex `corvane` profile contains settings not owned by Corvane; no changes were made");
  }
  toml::Document profile = parse_profile(text);
  profile.remove({"model_providers", "corvane"});
  if (profile.values()["model_providers"] == json::Object()) profile.remove({"model_providers"});
  if (selects_our_provider(profile)) profile.remove({"model_provider"});
  return profile.text();
}

} // namespace

constinit const AgentSettingsFormat codex_settings{
    .agent = agents::CodingAgent::codex,
    .path = agents::codex_profile_config_path,
    .is_present = is_present,
    .status = codex_gateway_settings_status,
    .install = install_codex_gateway_provider,
    .remove = remove_codex_gateway_provider,
};

} // namespace corvane::gateway
