#pragma once

// What every conversation with the token endpoint shares.

#include "core/errors.h"
#include "http/client.h"
#include "json/record.h"

namespace corvane::auth {

/// Bounds the answer to a refresh or a token exchange.
constexpr size_t token_answer_limit = 1'048'576;

bool is_bearer_token(std::string_view text);

constexpr core::Failure invalid_bearer_token{
    core::ErrorCategory::authentication, "mcp_token_invalid",
    "bearer token is empty or contains invalid HTTP header characters"};

/// Returns the token when it can be sent as a bearer, and fails with `invalid_bearer_token`
/// otherwise.
std::string validate_bearer_token(std::string token);

/// A form POST. Its body carries secrets, so it follows no redirect off its origin, and an echo of
/// one is hidden like that of a bearer.
http::Request form_request(base::Url url, const base::FormFields& fields);

struct TokenExchangeErrorResponse {
  std::string error;
  std::optional<std::string> error_description;

  /// "error" or "error: description".
  std::string describe() const;
};
JSON_RECORD(TokenExchangeErrorResponse, error, error_description);

std::optional<TokenExchangeErrorResponse> parse_token_error_response(std::string_view body);

/// What a refusal says of the grant that was sent.
enum class TokenEndpointOutcome {
  none,
  /// 400, 401 or 403 for "invalid_grant", "invalid_client" or "unauthorized_client".
  credentials_rejected,
  /// 400, 401 or 403 for "invalid_scope".
  scope_rejected,
  /// 5xx, 408 or 429.
  temporarily_unavailable
};

/// An answer of the token endpoint outside 200-299, read once for every caller's rule.
struct TokenEndpointRefusal {
  int status;
  /// When the body is one.
  std::optional<TokenExchangeErrorResponse> error;
  TokenEndpointOutcome outcome;

  /// The OAuth error with its description, or else "HTTP " and `status`.
  std::string describe(std::string_view status) const;
};

TokenEndpointRefusal read_refusal(int status, std::string_view body);

/// Whole seconds since the Unix epoch; 0 before it.
uint64_t unix_now_seconds();

} // namespace corvane::auth
