#pragma once

// What every conversation with the token endpoint shares.

#include "http/client.h"
#include "json/record.h"

namespace corvane::auth {

bool is_bearer_token(std::string_view text);

/// Returns the token when it can be sent as a bearer, and fails with `mcp_token_invalid` otherwise.
std::string validate_bearer_token(std::string token);

/// A form POST. Its body carries secrets, so it follows no redirect off its origin, and an echo of
/// one is hidden like that of a bearer.
http::Request form_request(base::Url url, const base::FormFields& fields);

constexpr std::string_view access_token_type = "urn:ietf:params:oauth:token-type:access_token";

/// The RFC 8693 request that trades a platform token for one that `resource` takes.
http::Request token_exchange_request(std::string_view origin, const std::string& subject_token,
                                     const std::string& resource,
                                     const base::FormFields& more_fields = {});

struct TokenExchangeResponse {
  std::string access_token;
  std::string issued_token_type;
  std::string token_type;
  uint64_t expires_in;

  /// A bearer access token with some life in it.
  bool is_supported() const;
};
JSON_RECORD(TokenExchangeResponse, access_token, issued_token_type, token_type, expires_in);

struct TokenExchangeErrorResponse {
  std::string error;
  std::optional<std::string> error_description;

  /// "error" or "error: description".
  std::string describe() const;
};
JSON_RECORD(TokenExchangeErrorResponse, error, error_description);

std::optional<TokenExchangeErrorResponse> parse_token_error_response(std::string_view body);

enum class TokenEndpointOutcome {
  none,
  credentials_rejected,
  scope_rejected,
  temporarily_unavailable
};

TokenEndpointOutcome classify_token_endpoint_failure(int status, std::string_view body);

/// Whole seconds since the Unix epoch; 0 before it.
uint64_t unix_now_seconds();

} // namespace corvane::auth
