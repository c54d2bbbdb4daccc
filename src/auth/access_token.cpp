#include "auth/access_token.h"

#include "auth/authorization_server.h"
#include "auth/tokens.h"
#include "base/text.h"
#include "config/credential_store.h"
#include "core/errors.h"

namespace corvane::auth {

namespace {

using core::ErrorCategory;

[[noreturn]] void fail_no_session(std::string_view origin) {
  core::fail({ErrorCategory::authentication, "login_required"},
             "No usable Corvane OAuth session is stored for the selected login on {}. Run `corvane "
             "auth` to sign in.",
             origin);
}

constexpr core::Failure session_rejected{
    ErrorCategory::authentication, "login_required",
    "Corvane OAuth authorization is missing, expired, or rejected; run `corvane auth`"};

constexpr core::Failure refresh_unavailable{
    ErrorCategory::server, "oauth_refresh_unavailable",
    "Corvane is temporarily unavailable while renewing OAuth; retry later"};

[[noreturn]] void fail_in_store(std::string_view detail) {
  core::fail({ErrorCategory::authentication, "mcp_oauth_failed"},
             "OAuth credential store failed: {}", detail);
}

// Unlike an exchange, a refused refresh has a failure of its own for each thing that the server
// can refuse. Any other refusal is the sign-in's transport failure, named by its OAuth error alone.
core::Failure<1> refused_refresh(const TokenEndpointRefusal& refusal) {
  switch (refusal.outcome) {
  case TokenEndpointOutcome::temporarily_unavailable: return refresh_unavailable;
  case TokenEndpointOutcome::credentials_rejected: return session_rejected;
  case TokenEndpointOutcome::scope_rejected:
    return {
        ErrorCategory::permission, "oauth_refresh_scope_rejected",
        "Corvane rejected the saved OAuth session's scope; check access and run `corvane auth`"};
  case TokenEndpointOutcome::none: break;
  }
  return {ErrorCategory::transport, "mcp_oauth_transport_failed", "OAuth token refresh failed: {}"};
}

[[noreturn]] void fail_refused_refresh(int status, std::string_view body) {
  const TokenEndpointRefusal refusal = read_refusal(status, body);
  core::fail(refused_refresh(refusal),
             refusal.error ? refusal.error->error : fmt::format("HTTP {}", status));
}

bool is_usable(const TokenResponse& token) {
  const auto is_printable = [](char c) { return c >= ' ' && c <= '~'; };
  const auto& refresh_token = token.refresh_token;
  return base::equals_ignoring_ascii_case(token.token_type, "Bearer") && token.expires_in != 0U &&
         is_bearer_token(token.access_token) &&
         (!refresh_token ||
          (!refresh_token->empty() && std::ranges::all_of(*refresh_token, is_printable)));
}

TokenResponse request_refresh(const AuthorizationServer& server,
                              const OAuthCredentials& credentials) {
  const auto& refresh_token = credentials.token_response->refresh_token;
  if (!refresh_token) core::fail(session_rejected);
  base::FormFields fields{{"grant_type", "refresh_token"},
                          {"refresh_token", *refresh_token},
                          {"client_id", credentials.client_id}};
  if (const auto& scopes = credentials.granted_scopes; scopes && !scopes->empty()) {
    fields.emplace_back("scope", base::join(*scopes, " "));
  }
  fields.emplace_back("resource", server.resource());

  int status = 0;
  std::string body;
  try {
    http::Response response = server.post(form_request(server.token_endpoint(), fields));
    status = response.status();
    body = response.read_bounded_body(token_answer_limit);
  } catch (const base::Error& error) {
    fail_oauth_transport(error);
  }
  if (status / 100 != 2) fail_refused_refresh(status, body);
  auto token = json::try_parse<TokenResponse>(body);
  if (!token || !is_usable(*token)) core::fail(refresh_unavailable);
  return std::move(*token);
}

config::PlatformApiConfiguration configuration_for(std::string_view origin,
                                                   const std::optional<std::string>& bearer) {
  try {
    return config::platform_api_configuration(origin, bearer);
  } catch (const http::ClientUnavailable& error) {
    core::fail({ErrorCategory::application, "api_configuration_failed"}, error.message());
  }
}

} // namespace

std::string locked_access_token(const config::TokenStore& storage) {
  const base::HeldLock lock = config::lock_oauth_session(storage);
  std::optional<std::string> stored;
  config::with_storage_failure("read", [&] { stored = storage.load("read"); });
  if (!stored) fail_no_session(storage.resource());

  const AuthorizationServer server(storage.resource());
  OAuthCredentials credentials;
  try {
    credentials = json::parse<OAuthCredentials>(*stored);
  } catch (const json::ReadError& error) {
    fail_in_store("failed to decode OAuth credentials: " + error.without_values());
  }
  if (!credentials.token_response) fail_no_session(storage.resource());

  if (is_due_for_refresh(credentials, unix_now_seconds())) {
    receive_token(credentials, request_refresh(server, credentials));
    try {
      storage.save("write", json::to_text(credentials));
    } catch (const base::Error& error) {
      fail_in_store(config::credential_store_failure_text("write", error));
    }
  }
  return validate_bearer_token(credentials.token_response->access_token);
}

config::PlatformApiConfiguration
platform_api_configuration_for_target(const config::PlatformTarget& target) {
  const std::string& origin = target.origin.base_url;
  config::PlatformApiConfiguration configuration = configuration_for(origin, target.credential);
  if (target.credential) return configuration;
  try {
    configuration.bearer =
        locked_access_token(config::TokenStore::for_sign_in(origin, target.organization));
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::authentication, "api_credentials_failed"}, error.chain());
  }
  return configuration;
}

} // namespace corvane::auth
