#pragma once

// Trading the user's sign-in for a short-lived token that only the Gateway takes (RFC 8693).
// Failures carry `token_exchange_*` codes.

#include "auth/token_exchange.h"

namespace corvane::gateway {

struct TokenExchangeRequest {
  std::string resource; ///< the Gateway's URL
  std::string audience; ///< the project's URL
};

TokenExchangeRequest token_exchange_request_for(const base::Url& gateway_url,
                                                std::string_view origin,
                                                std::string_view organization,
                                                std::string_view project);

/// The answer holds a usable bearer token.
auth::TokenExchangeResponse exchange_for_gateway_token(const std::string& origin,
                                                       const std::string& platform_token,
                                                       const TokenExchangeRequest& request);

} // namespace corvane::gateway
