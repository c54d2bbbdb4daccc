#include "auth/login.h"

#include "auth/browser_login.h"
#include "auth/device_login.h"
#include "auth/login_dialogue.h"
#include "config/credential_store.h"
#include "config/names.h"
#include "config/token_store.h"
#include "core/confirmation.h"
#include "core/errors.h"

namespace corvane::auth {

namespace {

std::string choose_origin(const LoginOptions& options) {
  const auto saved = config::read_active_oauth_profile(config::active_oauth_profile_path());
  if (const auto chosen = config::resolve_base_url_option(options.target)) return chosen->base_url;
  if (saved && options.target.organization) {
    if (auto origin =
            config::resolve_saved_organization_origin(*saved, *options.target.organization))
      return std::move(*origin);
  }
  return ask_for_region(options.no_input);
}

PendingLogin platform_login_flow(const AuthorizationServer& server,
                                 const std::optional<SignupRequest>& signup) {
  const json::Value& challenge_methods = server["code_challenge_methods_supported"];
  if (!challenge_methods.is_null() && !challenge_methods.lists("S256")) {
    fail_oauth_capability(
        "Authorization server does not support the required PKCE code challenge method (S256)");
  }
  if (const auto endpoint = signup ? std::nullopt : device_endpoint(server))
    return begin_device_login(server, *endpoint);

  PendingLogin login = begin_browser_login(server);
  if (signup) login.prompt.url = request_claim_link(server, *signup, login.prompt.url);
  return login;
}

void roll_back(const config::TokenStore& storage, const std::optional<std::string>& previous,
               const base::Error& cause) {
  try {
    if (previous) return storage.save("restore OAuth session", *previous);
    storage.remove("remove OAuth session");
  } catch (const base::Error& error) {
    throw base::Error(
        "failed to update the active OAuth profile ({}); credential rollback also failed ({})",
        cause.chain(), error.chain());
  }
}

void persist(const config::StoredOAuthProfile& profile, const OAuthCredentials& credentials) {
  const auto storage = config::TokenStore::for_sign_in(profile.resource, profile.organization);
  const base::HeldLock lock = storage.lock();
  const auto previous = storage.load("read OAuth session");
  storage.save("write OAuth session", json::to_text(credentials));
  try {
    config::remember_oauth_profile(config::active_oauth_profile_path(), profile.resource,
                                   profile.organization);
  } catch (const base::Error& error) {
    roll_back(storage, previous, error);
    throw;
  }
}

config::StoredOAuthProfile log_in(const LoginOptions& options) {
  if (options.human_output) welcome();
  const std::string origin = choose_origin(options);
  const bool interactive = !core::obstacle_to_asking({.no_input = options.no_input});
  if (interactive) wait_for_enter(origin);

  const AuthorizationServer server(origin, config::build_attribution_headers(options.entrypoint));
  const OAuthCredentials credentials = [&] {
    const PendingLogin login = platform_login_flow(server, options.signup);
    show_prompt(login.prompt, interactive);
    return login.complete();
  }();

  config::StoredOAuthProfile profile{
      origin, options.resolve_organization(origin, credentials.token_response->access_token)};
  config::validate_organization_name(profile.organization);
  if (const auto& expected = options.target.organization;
      expected && expected != profile.organization) {
    throw base::Error(
        "OAuth consent selected organization {}, expected {}; no credential was stored",
        profile.organization, *expected);
  }
  persist(profile, credentials);
  if (options.human_output) announce_success();
  return profile;
}

} // namespace

config::StoredOAuthProfile interactive_login(const LoginOptions& options) {
  return core::with_code({core::ErrorCategory::authentication, "authentication_failed"},
                         [&] { return log_in(options); });
}

} // namespace corvane::auth
