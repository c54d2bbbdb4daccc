#include "gateway/token_exchange.h"

#include "base/text.h"
#include "config/urls.h"
#include "core/errors.h"

namespace corvane::gateway {

namespace {

using core::ErrorCategory;

std::string path_segment(std::string_view name) {
  return base::replace_all(base::urlencode(name), "+", "%20");
}

void check_url(std::string_view field, core::CodeUnder<ErrorCategory::usage> code,
               std::string_view url) {
  if (config::try_parse_browser_url(url)) return;
  core::fail(code, "token exchange {} must be an HTTPS URL or loopback HTTP URL", field);
}

// A refusal takes the category of its OAuth error, so that the proxy gives up for good on a
// rejected sign-in or scope; without one, 401 and 403 say which, and anything else is the server's.
std::optional<core::Classification>
refusal_classification(const auth::TokenEndpointRefusal& refusal) {
  constexpr core::ErrorCode code = "token_exchange_failed";
  constexpr core::Classification rejected_sign_in{ErrorCategory::authentication, code};
  constexpr core::Classification rejected_scope{ErrorCategory::permission, code};
  switch (refusal.outcome) {
  case auth::TokenEndpointOutcome::temporarily_unavailable:
    return core::Classification{ErrorCategory::server, code};
  case auth::TokenEndpointOutcome::credentials_rejected: return rejected_sign_in;
  case auth::TokenEndpointOutcome::scope_rejected: return rejected_scope;
  case auth::TokenEndpointOutcome::none: break;
  }
  if (refusal.status == 401) return rejected_sign_in;
  if (refusal.status == 403) return rejected_scope;
  return std::nullopt;
}

// The proxy names a failure to send by its outermost message, and a status by its reason phrase
// too. Every fault of an answer is the server's, and says nothing of the reader's error.
constexpr auth::TokenExchangeFailures exchange_failures{
    .no_client = {ErrorCategory::application, "token_exchange_client_failed",
                  "Could not prepare token exchange: {cause}"},
    .unreachable = {ErrorCategory::transport, "token_exchange_transport_failed",
                    "Could not reach Corvane for token exchange: {outermost}"},
    .unreadable = {ErrorCategory::transport, "token_exchange_response_failed",
                   "Could not read the token exchange response: {cause}"},
    .refused = {ErrorCategory::server, "token_exchange_failed",
                "Could not derive a resource access token ({refusal_with_reason})"},
    .refusal_classification = refusal_classification,
    .undecodable = {ErrorCategory::server, "token_exchange_invalid",
                    "Corvane returned an invalid token exchange response"},
    .unsupported = {ErrorCategory::server, "token_exchange_invalid",
                    "Corvane returned an unsupported token type"},
    .invalid_token = {ErrorCategory::server, "token_exchange_invalid",
                      "Corvane returned an invalid access token"},
};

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
  return auth::exchange_token(origin, platform_token, request.resource, exchange_failures, fields);
}

} // namespace corvane::gateway
