#pragma once

#include "auth/credentials.h"
#include "http/client.h"

namespace corvane::auth {

/// An origin's authorization server, with metadata that is known to stay on that origin.
class AuthorizationServer {
public:
  /// Runs discovery. `attribution` goes with the requests of `post`, and with no others. Fails with
  /// `mcp_oauth_http_client_failed` when no client can be made.
  explicit AuthorizationServer(std::string origin, http::Headers attribution = {});

  const std::string& origin() const { return origin_; }
  const std::string& issuer() const { return issuer_; }
  const std::string& resource() const { return resource_; }
  const std::vector<std::string>& scopes() const { return scopes_; }
  const base::Url& authorization_endpoint() const { return authorization_endpoint_; }
  const base::Url& token_endpoint() const { return token_endpoint_; }
  const std::optional<base::Url>& registration_endpoint() const { return registration_endpoint_; }

  /// Any member of the metadata; null when it is absent.
  const json::Value& operator[](std::string_view name) const { return metadata_[name]; }

  /// `text` as a URL, when it is a safe one on the origin and has no fragment.
  std::optional<base::Url> url_on_origin(const json::Value& text) const;

  /// The client id under which a hosted region knows this program.
  std::optional<std::string> client_metadata_document_url() const;

  const http::Client& client() const { return client_; }
  http::Response post(http::Request request) const;

  /// Credentials for a token that a sign-in has just obtained.
  OAuthCredentials credentials_for(std::string client_id, TokenResponse token) const;

private:
  json::Value fetch_document(std::string_view name) const;
  void read_protected_resource();
  void read_metadata();
  void choose_scopes();

  std::string origin_;
  http::Headers attribution_;
  http::Client client_;
  json::Value metadata_;
  std::string issuer_;
  std::string resource_;
  std::vector<std::string> scopes_;
  base::Url authorization_endpoint_;
  base::Url token_endpoint_;
  std::optional<base::Url> registration_endpoint_;
};

/// Bounds every answer during a sign-in.
constexpr size_t sign_in_answer_limit = 16'384;

/// A JSON POST that follows no redirect off its origin.
http::Request json_request(base::Url url, json::Ref body);

/// Exactly one Content-Type, of ASCII text, and that one application/json.
bool is_json_response(const http::Response& response);

/// 1 to `limit` bytes of visible ASCII.
bool is_opaque_text(std::string_view text, size_t limit);

/// For a request that got no usable answer.
[[noreturn]] void fail_oauth_transport(const base::Error& error);

/// For something that the server does not offer.
[[noreturn]] void fail_oauth_capability(std::string_view message);

} // namespace corvane::auth
