#include "auth/authorization_server.h"

#include "auth/tokens.h"
#include "base/text.h"
#include "config/http_clients.h"
#include "config/region.h"
#include "core/errors.h"

namespace corvane::auth {

namespace {

constexpr size_t document_size_limit = 1'048'576;

[[noreturn]] void fail_off_origin() {
  core::fail(
      {core::ErrorCategory::capability, "platform_oauth_metadata_invalid"},
      "Corvane Platform OAuth metadata must keep its issuer and endpoints on the selected origin");
}

std::vector<std::string> texts_of(const json::Value& list) {
  std::vector<std::string> texts;
  for (const json::Value& element : list.elements()) {
    if (const auto* text = element.if_string()) texts.push_back(*text);
  }
  return texts;
}

http::Client oauth_client(std::string_view origin) {
  try {
    return base::Url::parse(origin).has_loopback_host() ? config::direct_http_client()
                                                        : config::http_client_with_timeout();
  } catch (const http::ClientUnavailable& error) {
    core::fail({core::ErrorCategory::transport, "mcp_oauth_http_client_failed"}, error.chain());
  }
}

} // namespace

AuthorizationServer::AuthorizationServer(std::string origin, http::Headers attribution)
    : origin_(std::move(origin)), attribution_(std::move(attribution)),
      client_(oauth_client(origin_)) {
  read_protected_resource();
  read_metadata();
  choose_scopes();
}

std::optional<base::Url> AuthorizationServer::url_on_origin(const json::Value& text) const {
  if (text.if_string() == nullptr) return std::nullopt;
  auto url = base::Url::try_parse(*text.if_string());
  if (!url || url->origin() != origin_ || url->has_credentials() || url->fragment)
    return std::nullopt;
  return url;
}

std::optional<std::string> AuthorizationServer::client_metadata_document_url() const {
  if (!config::Region::from_hosted_base_url(origin_)) return std::nullopt;
  return origin_ + "/.well-known/oauth-client/corvane-cli";
}

http::Response AuthorizationServer::post(http::Request request) const {
  if (request.url.origin() == origin_) {
    for (const auto& [name, value] : attribution_) request.headers.set(name, value);
  }
  return client_.send(std::move(request));
}

OAuthCredentials AuthorizationServer::credentials_for(std::string client_id,
                                                      TokenResponse token) const {
  validate_bearer_token(token.access_token);
  OAuthCredentials credentials{.client_id = std::move(client_id),
                               .token_response = {}, // by receive_token
                               .granted_scopes = scopes_,
                               .token_received_at = {},
                               .issuer = issuer_};
  receive_token(credentials, std::move(token));
  return credentials;
}

/// Null unless the origin publishes a JSON object under that name.
json::Value AuthorizationServer::fetch_document(std::string_view name) const {
  try {
    http::Response response = client_.send({
        .url = base::Url::parse(fmt::format("{}/.well-known/{}", origin_, name)),
        .headers = {{"Accept", "application/json"}},
        .redirects = http::Redirects::same_origin,
    });
    if (!response.is_success()) return nullptr;
    return json::try_parse<json::Object>(response.read_bounded_body(document_size_limit));
  } catch (const base::Error& error) {
    if (http::is_transport_failure(error)) fail_oauth_transport(error);
    fail_oauth_capability("Metadata error: " + error.chain());
  }
}

void AuthorizationServer::read_protected_resource() {
  const json::Value document = fetch_document("oauth-protected-resource");
  if (document.is_null()) {
    core::fail(
        {core::ErrorCategory::capability, "platform_oauth_resource_metadata_missing"},
        "Corvane server did not publish protected-resource metadata for its Platform origin");
  }
  const auto servers = texts_of(document["authorization_servers"]);
  if (!servers.empty() && std::ranges::none_of(servers, [&](const auto& url) {
        return url_on_origin(url).has_value();
      })) {
    fail_off_origin();
  }
  const json::Value& resource = document["resource"];
  if (!resource.is_null() && !url_on_origin(resource)) {
    fail_oauth_capability("Metadata error: the protected resource is not on the selected origin");
  }
  resource_ = resource.is_null() ? origin_ : *resource.if_string();
  scopes_ = texts_of(document["scopes_supported"]);
}

void AuthorizationServer::read_metadata() {
  for (const auto* name : {"oauth-authorization-server", "openid-configuration"}) {
    metadata_ = fetch_document(name);
    if (metadata_["authorization_endpoint"].if_string() != nullptr &&
        metadata_["token_endpoint"].if_string() != nullptr)
      break;
    metadata_ = nullptr;
  }
  if (metadata_.is_null()) fail_oauth_capability("No authorization support detected");

  const auto checked = [&](std::string_view name) {
    const auto url = url_on_origin(metadata_[name]);
    if (!url) fail_off_origin();
    return *url;
  };
  if (const base::Url issuer = checked("issuer"); issuer.path != "/" || issuer.query)
    fail_off_origin();
  issuer_ = *metadata_["issuer"].if_string();
  authorization_endpoint_ = checked("authorization_endpoint");
  token_endpoint_ = checked("token_endpoint");
  if (!metadata_["registration_endpoint"].is_null())
    registration_endpoint_ = checked("registration_endpoint");
}

void AuthorizationServer::choose_scopes() {
  const json::Value& supported = metadata_["scopes_supported"];
  if (scopes_.empty()) scopes_ = texts_of(supported);
  std::ranges::sort(scopes_);
  scopes_.erase(std::unique(scopes_.begin(), scopes_.end()), scopes_.end());
  if (supported.lists("offline_access") && std::ranges::count(scopes_, "offline_access") == 0)
    scopes_.emplace_back("offline_access");
}

http::Request json_request(base::Url url, json::Ref body) {
  http::Request request = form_request(std::move(url), {});
  request.headers.set("Content-Type", "application/json");
  request.body = json::to_text(body);
  return request;
}

bool is_json_response(const http::Response& response) {
  const auto is_content_type = [](const http::Header& header) {
    return base::equals_ignoring_ascii_case(header.name, "content-type");
  };
  return std::ranges::count_if(response.headers(), is_content_type) == 1 &&
         response.headers().media_type() == "application/json";
}

bool is_opaque_text(std::string_view text, size_t limit) {
  return !text.empty() && text.size() <= limit && base::is_visible_ascii(text);
}

void fail_oauth_transport(const base::Error& error) {
  core::fail({core::ErrorCategory::transport, "mcp_oauth_transport_failed"}, "HTTP error: {}",
             error.chain());
}

void fail_oauth_capability(std::string_view message) {
  core::fail({core::ErrorCategory::capability, "mcp_oauth_capability_unavailable"}, message);
}

} // namespace corvane::auth
