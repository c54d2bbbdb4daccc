#include "mcp/credentials.h"

#include "auth/tokens.h"
#include "base/environment.h"
#include "base/text.h"
#include "base/unicode.h"
#include "config/names.h"
#include "config/profiles.h"
#include "core/command_name.h"
#include "mcp/access_token.h"

#include <set>

namespace corvane::mcp {

namespace {

using core::ErrorCategory;

std::optional<std::string> environment_mcp_token() {
  const auto token = base::environment_variable("CORVANE_MCP_TOKEN");
  if (!token) return std::nullopt;
  if (!base::is_utf8(*token))
    core::fail({ErrorCategory::authentication, "mcp_token_invalid"},
               "CORVANE_MCP_TOKEN is not valid UTF-8");
  return auth::validate_bearer_token(*token);
}

/// The one saved name that is closest to `requested`, if it is close at all.
std::optional<std::string> suggest_organization(std::string_view requested,
                                                const std::vector<std::string>& saved) {
  std::optional<std::string> closest;
  size_t least_distance = 3;
  for (const std::string& name : saved) {
    const size_t distance = base::edit_distance(requested, name);
    if (distance == least_distance) closest.reset();
    if (distance < least_distance) closest = name;
    least_distance = std::min(least_distance, distance);
  }
  return closest;
}

void check_saved_organization(const config::ActiveOAuthProfile& active, const std::string& origin,
                              const std::string& requested) {
  auto saved = config::saved_organizations_for_origin(active, origin);
  if (active.profiles.empty() || std::ranges::count(saved, requested) > 0) return;
  std::ranges::sort(saved);
  const auto suggestion = suggest_organization(requested, saved);
  const std::string command = fmt::format("{} auth --org {} --base-url {}",
                                          core::display_command_name(), requested, origin);
  const std::string message =
      fmt::format("No saved OAuth profile for organization {} on {}. Saved organizations on this "
                  "server: {}.{} Run `{}` to add it, or select a saved organization with --org.",
                  requested, origin, saved.empty() ? "none" : base::join(saved, ", "),
                  suggestion ? fmt::format(" Did you mean {}?", *suggestion) : "", command);
  const json::Object details{
      {"next_action", json::Object{{"command", command}}},
      {"origin", origin},
      {"requested_organization", requested},
      {"saved_organizations", saved},
      {"suggested_organization", suggestion},
  };
  throw core::CommandFailure({{ErrorCategory::authentication, "login_required"}, message, details});
}

CredentialChoice choose(const config::TargetOptions& target, Credentials credentials) {
  const auto chosen = config::resolve_base_url_option(target);
  std::optional<std::string> token;
  if (credentials == Credentials::any) {
    if (const auto key = environment_api_key()) {
      const auto origin =
          core::with_code({ErrorCategory::authentication, "api_credentials_failed"},
                          [&] { return config::headless_credential_base_url(chosen, *key); });
      return {origin.base_url, target.organization, key};
    }
    if (!target.organization) token = environment_mcp_token();
    if (token && chosen) return {.origin = chosen->base_url, .bearer = token};
  }

  const auto active = config::read_active_oauth_profile(config::active_oauth_profile_path());
  const auto saved = config::oauth_target(active, target);
  if (token) return {.origin = saved.origin.base_url, .bearer = token};
  if (active && saved.organization)
    check_saved_organization(*active, saved.origin.base_url, *saved.organization);
  return {saved.origin.base_url, saved.organization};
}

std::string token_of_sign_in(const CredentialChoice& choice) {
  const auto& organization = choice.organization;
  try {
    return locally([&] { return mcp_access_token_for_login(choice.origin, organization); });
  } catch (const core::CommandFailure& failure) {
    if (failure.machine.code() != "login_required") throw;
    core::fail({ErrorCategory::authentication, "login_required"},
               "No usable Corvane OAuth session is stored for {0} on {1}. Run `corvane auth{2} "
               "--base-url {1}` to sign in to this organization and server.",
               organization ? "organization " + *organization : "the selected login", choice.origin,
               organization ? " --org " + *organization : "");
  }
}

void check_api_key_organization(const std::string& key_organization, std::string_view requested) {
  locally([&] { config::validate_organization_name(key_organization); });
  if (key_organization == requested) return;
  core::fail({ErrorCategory::authentication, "api_key_organization_mismatch"},
             "--org selects {}, but CORVANE_API_KEY belongs to {}", requested, key_organization);
}

} // namespace

CredentialChoice choose_credential(const config::TargetOptions& target, Credentials credentials) {
  return locally([&] { return choose(target, credentials); });
}

std::unique_ptr<WorkflowSession> open_workflow_session(const CredentialChoice& choice,
                                                       McpDeadlines deadlines) {
  auto session = std::make_unique<WorkflowSession>(
      choice.origin, choice.bearer ? *choice.bearer : token_of_sign_in(choice), deadlines);
  if (choice.bearer && choice.organization)
    check_api_key_organization(session->organization(), *choice.organization);
  return session;
}

std::optional<std::string> environment_api_key() {
  return core::with_code({ErrorCategory::authentication, "api_key_invalid"},
                         config::api_key_from_env);
}

} // namespace corvane::mcp
