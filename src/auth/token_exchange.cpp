#include "auth/token_exchange.h"

#include "base/text.h"
#include "config/http_clients.h"
#include "http/status.h"

namespace corvane::auth {

namespace {

http::Request exchange_request(std::string_view origin, const std::string& subject_token,
                               const std::string& resource, const base::FormFields& more_fields) {
  base::FormFields fields{
      {"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
      {"subject_token", subject_token},
      {"subject_token_type", std::string(access_token_type)},
      {"requested_token_type", std::string(access_token_type)},
      {"resource", resource},
  };
  fields.insert(fields.end(), more_fields.begin(), more_fields.end());
  return form_request(base::Url::parse(fmt::format("{}/api/oauth/token", origin)), fields);
}

/// What a failure's message may name.
struct Said {
  std::string_view cause = {};
  std::string_view outermost = {};
  std::string_view refusal = {};
  std::string_view refusal_with_reason = {};
};

[[noreturn]] void fail(const core::FailureText& failure, const Said& said) {
  core::fail(failure, fmt::arg("cause", said.cause), fmt::arg("outermost", said.outermost),
             fmt::arg("refusal", said.refusal),
             fmt::arg("refusal_with_reason", said.refusal_with_reason));
}

http::Client client(const base::Url& url, const TokenExchangeFailures& failures) {
  try {
    return url.has_loopback_host() ? config::direct_http_client()
                                   : config::http_client_with_timeout();
  } catch (const http::ClientUnavailable& error) {
    fail(failures.no_client, {.cause = error.chain()});
  }
}

http::Response send(http::Request request, const TokenExchangeFailures& failures) {
  try {
    return client(request.url, failures).send(std::move(request));
  } catch (const http::TransportError& error) {
    fail(failures.unreachable, {.cause = error.chain(), .outermost = error.message()});
  }
}

std::string read_body(http::Response& response, const TokenExchangeFailures& failures) {
  try {
    return response.read_bounded_body(token_answer_limit);
  } catch (const http::BodyReadError& error) {
    core::FailureText failure = failures.unreadable;
    if (!error.cause() && failures.too_large) failure.classification = *failures.too_large;
    fail(failure, {.cause = error.chain()});
  }
}

[[noreturn]] void fail_refused(int status, std::string_view body,
                               const TokenExchangeFailures& failures) {
  const TokenEndpointRefusal refusal = read_refusal(status, body);
  core::FailureText failure = failures.refused;
  if (const auto classification = failures.refusal_classification(refusal))
    failure.classification = *classification;
  fail(failure, {.refusal = refusal.describe(std::to_string(status)),
                 .refusal_with_reason = refusal.describe(http::status_text(status))});
}

} // namespace

bool TokenExchangeResponse::is_supported() const {
  return base::equals_ignoring_ascii_case(token_type, "Bearer") &&
         issued_token_type == access_token_type && expires_in > 0;
}

TokenExchangeResponse exchange_token(std::string_view origin, const std::string& subject_token,
                                     const std::string& resource,
                                     const TokenExchangeFailures& failures,
                                     const base::FormFields& more_fields) {
  http::Response response =
      send(exchange_request(origin, subject_token, resource, more_fields), failures);
  const std::string body = read_body(response, failures);
  if (!response.is_success()) fail_refused(response.status(), body, failures);

  TokenExchangeResponse answer;
  try {
    answer = json::parse<TokenExchangeResponse>(body);
  } catch (const json::ReadError& error) {
    fail(failures.undecodable, {.cause = error.without_values()});
  }
  if (!answer.is_supported()) core::fail(failures.unsupported);
  if (!is_bearer_token(answer.access_token)) core::fail(failures.invalid_token);
  return answer;
}

} // namespace corvane::auth
