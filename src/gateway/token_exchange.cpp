#include "gateway/token_exchange.h"

#include "base/text.h"
#include "config/http_clients.h"
#include "config/urls.h"
#include "core/errors.h"
#include "http/status.h"

namespace corvane::gateway {

namespace {

using core::ErrorCategory;

std::string path_segment(std::string_view name) {
  return base::replace_all(base::urlencode(name), "+", "%20");
}

void check_url(std::string_view field, core::ErrorCode code, std::string_view url) {
  if (config::try_parse_browser_url(url)) return;
  core::fail(ErrorCategory::usage, code,
             "token exchange {} must be an HTTPS URL or loopback HTTP URL", field);
}

http::Response send(http::Request request) {
  const http::Client client = config::http_client_with_timeout();
  try {
    return client.send(std::move(request));
  } catch (const http::TransportError& error) {
    core::fail(ErrorCategory::transport, "token_exchange_transport_failed",
               "Could not reach Corvane for token exchange: {}", error.message());
  } catch (const base::Error& error) {
    core::fail(ErrorCategory::application, "token_exchange_client_failed",
               "Could not prepare token exchange: {}", error.chain());
  }
}

std::string read_body(http::Response& response) {
  try {
    return response.read_bounded_body(auth::token_answer_limit);
  } catch (const http::BodyReadError& error) {
    core::fail(ErrorCategory::transport, "token_exchange_response_failed",
               "Could not read the token exchange response: {}", error.message());
  }
}

// A refusal takes the category of its OAuth error, so that the proxy gives up for good on a
// rejected sign-in or scope; without one, 401 and 403 say which, and anything else is the server's.
ErrorCategory category_of_refusal(const auth::TokenEndpointRefusal& refusal) {
  switch (refusal.outcome) {
  case auth::TokenEndpointOutcome::temporarily_unavailable: return ErrorCategory::server;
  case auth::TokenEndpointOutcome::credentials_rejected: return ErrorCategory::authentication;
  case auth::TokenEndpointOutcome::scope_rejected: return ErrorCategory::permission;
  case auth::TokenEndpointOutcome::none: break;
  }
  if (refusal.status == 401) return ErrorCategory::authentication;
  return refusal.status == 403 ? ErrorCategory::permission : ErrorCategory::server;
}

[[noreturn]] void fail_refused(int status, std::string_view body) {
  const auth::TokenEndpointRefusal refusal = auth::read_refusal(status, body);
  core::fail(category_of_refusal(refusal), "token_exchange_failed",
             "Could not derive a resource access token ({})",
             refusal.describe(http::status_text(status)));
}

[[noreturn]] void fail_invalid(std::string_view what) {
  core::fail(ErrorCategory::server, "token_exchange_invalid", "Corvane returned {}", what);
}

} // namespace

TokenExchangeRequest token_exchange_request_for(const base::Url& gateway_url,
                                                std::string_view origin,
                                                std::string_view organization,
                                                std::string_view project) {
  TokenExchangeRequest request{
      .resource = gateway_url.to_string(),
      .audience =
          fmt::format("{}/{}/{}", origin, path_segment(organization), path_segment(project)),
  };
  check_url("resource", "token_exchange_resource_invalid", request.resource);
  check_url("audience", "token_exchange_audience_invalid", request.audience);
  return request;
}

auth::TokenExchangeResponse exchange_for_gateway_token(const std::string& origin,
                                                       const std::string& platform_token,
                                                       const TokenExchangeRequest& request) {
  const base::FormFields fields{{"audience", request.audience}, {"scope", "project:gateway_proxy"}};
  http::Response response =
      send(auth::token_exchange_request(origin, platform_token, request.resource, fields));
  const std::string body = read_body(response);
  if (!response.is_success()) fail_refused(response.status(), body);

  auto answer = json::try_parse<auth::TokenExchangeResponse>(body);
  if (!answer) fail_invalid("an invalid token exchange response");
  if (!answer->is_supported()) fail_invalid("an unsupported token type");
  if (!auth::is_bearer_token(answer->access_token)) fail_invalid("an invalid access token");
  return std::move(*answer);
}

} // namespace corvane::gateway
