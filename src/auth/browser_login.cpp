#include "auth/browser_login.h"

#include "auth/callback.h"
#include "auth/pkce.h"
#include "auth/pushed_authorization.h"
#include "auth/tokens.h"
#include "base/digest.h"
#include "base/random.h"
#include "base/text.h"
#include "core/errors.h"

namespace corvane::auth {

namespace {

std::string sorted_scopes(const AuthorizationServer& server) {
  std::vector<std::string> scopes = server.scopes();
  std::ranges::sort(scopes);
  return base::join(scopes, " ");
}

using core::ErrorCategory;

struct BrowserLogin {
  std::shared_ptr<http::Listener> listener;
  std::string redirect_uri = {};
  std::string client_id = {};
  std::string state = base::to_base64url(base::random_bytes(16));
  Pkce pkce = {};
};

[[noreturn]] void fail_authorization(std::string_view message) {
  core::fail({ErrorCategory::authentication, "mcp_oauth_authorization_failed"}, message);
}

std::shared_ptr<http::Listener> bind_oauth_callback_listener() {
  try {
    return std::make_shared<http::Listener>(0);
  } catch (const base::Error& error) {
    core::fail({ErrorCategory::transport, "mcp_oauth_callback_bind_failed"},
               "failed to bind the OAuth loopback callback: {}", error.chain());
  }
}

std::string register_client(const AuthorizationServer& server, const std::string& redirect_uri) {
  if (!server.registration_endpoint())
    throw base::Error("Dynamic client registration not supported");
  json::Object client{
      {"application_type", "native"},
      {"client_name", "Corvane CLI"},
      {"grant_types", json::Array{"authorization_code", "refresh_token"}},
      {"redirect_uris", json::Array{redirect_uri}},
      {"response_types", json::Array{"code"}},
      {"token_endpoint_auth_method", "none"},
  };
  if (!server.scopes().empty()) client.set("scope", sorted_scopes(server));

  http::Response response =
      server.client().send(json_request(*server.registration_endpoint(), client));
  if (!response.is_success()) throw base::Error("HTTP {}", response.status());
  const json::Value answer = json::parse(response.read_bounded_body(sign_in_answer_limit));
  const std::string* client_id = answer["client_id"].if_string();
  if (client_id == nullptr || client_id->empty()) throw base::Error("the answer has no client_id");
  return *client_id;
}

std::string client_identity(const AuthorizationServer& server, const std::string& redirect_uri) {
  const auto document = server.client_metadata_document_url();
  if (document && server["client_id_metadata_document_supported"] == true) return *document;
  try {
    return register_client(server, redirect_uri);
  } catch (const base::Error& error) {
    fail_oauth_capability("Registration failed: " + error.chain());
  }
}

base::Url authorization_url(const AuthorizationServer& server, const BrowserLogin& login) {
  base::Url url = server.authorization_endpoint();
  url.append_query({
      {"response_type", "code"},
      {"client_id", login.client_id},
      {"state", login.state},
      {"code_challenge", login.pkce.challenge},
      {"code_challenge_method", "S256"},
      {"redirect_uri", login.redirect_uri},
  });
  if (!server.scopes().empty()) url.append_query({{"scope", sorted_scopes(server)}});
  url.append_query({{"resource", server.resource()}});
  if (values_named(base::decode_form(*url.query), "state").size() != 1) {
    core::fail({ErrorCategory::authentication, "mcp_oauth_authorization_invalid"},
               "OAuth authorization URL did not contain exactly one usable state value");
  }
  return url;
}

/// The callback's code, once it is known to come from this server (RFC 9207).
std::string checked_code(const AuthorizationServer& server, const Callback& callback) {
  const auto codes = values_named(callback.parameters, "code");
  const auto issuers = values_named(callback.parameters, "iss");
  if (codes.size() > 1 || issuers.size() > 1) {
    core::fail({ErrorCategory::authentication, "mcp_oauth_callback_invalid"},
               "OAuth callback contained ambiguous code or issuer parameters");
  }
  if (codes.empty()) fail_authorization("Authorization callback missing code");
  if (!issuers.empty() && issuers[0] != server.issuer()) {
    fail_oauth_capability(
        fmt::format("Authorization server issuer mismatch: expected {}, received {}",
                    server.issuer(), issuers[0]));
  }
  if (issuers.empty() && server["authorization_response_iss_parameter_supported"] == true) {
    fail_oauth_capability("Authorization server response missing required issuer: expected " +
                          server.issuer());
  }
  return codes[0];
}

TokenResponse exchange_code(const AuthorizationServer& server, const BrowserLogin& login,
                            const std::string& code) {
  const base::FormFields grant{
      {"grant_type", "authorization_code"},   {"code", code},
      {"code_verifier", login.pkce.verifier}, {"client_id", login.client_id},
      {"redirect_uri", login.redirect_uri},   {"resource", server.resource()},
  };
  int status = 0;
  std::string body;
  try {
    http::Response response = server.post(form_request(server.token_endpoint(), grant));
    status = response.status();
    body = response.read_bounded_body(sign_in_answer_limit);
  } catch (const base::Error& error) {
    fail_oauth_transport(error);
  }
  if (status / 100 != 2) {
    const auto refusal = parse_token_error_response(body);
    fail_authorization("Corvane refused the authorization code: " +
                       (refusal ? refusal->error : fmt::format("HTTP {}", status)));
  }
  auto token = json::try_parse<TokenResponse>(body);
  if (!token) fail_authorization("Corvane returned an unreadable token response");
  return std::move(*token);
}

OAuthCredentials complete(const AuthorizationServer& server, const BrowserLogin& login) {
  Callback callback = await_callback(*login.listener, login.state);
  try {
    auto credentials = server.credentials_for(
        login.client_id, exchange_code(server, login, checked_code(server, callback)));
    callback.redirect_to(server.origin() + "/auth/cli-authorized");
    return credentials;
  } catch (const base::Error&) {
    callback.report_failure();
    throw;
  }
}

} // namespace

PendingLogin begin_browser_login(const AuthorizationServer& server) {
  BrowserLogin login{bind_oauth_callback_listener()};
  login.redirect_uri = fmt::format("http://127.0.0.1:{}/callback", login.listener->port());
  const auto par_endpoint = select_par_endpoint(server);
  login.client_id = client_identity(server, login.redirect_uri);

  base::Url url = authorization_url(server, login);
  if (par_endpoint) url = pushed_authorization_request(server, *par_endpoint, url);
  return {{std::move(url)}, [&server, login] { return complete(server, login); }};
}

} // namespace corvane::auth
