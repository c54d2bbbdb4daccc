#pragma once

// What the local proxy does with one request.

#include "gateway/token_cache.h"
#include "http/handler.h"

#include <atomic>

namespace corvane::gateway {

/// Shared by all requests. Only the tokens and the permits ever change.
struct GatewayProxyState {
  base::Url gateway_url;
  std::string local_token;
  http::Client client;
  GatewayTokenCache tokens;
  /// For the head of the Gateway's answer. Its body may take as long as it likes.
  base::Duration head_timeout = std::chrono::seconds(30);
  /// A request holds one until the Gateway starts to answer, which bounds the uploads in memory.
  std::atomic<int> free_permits = 2;
};

/// Swaps the local token for the Gateway's and forwards the request. Every failure becomes a reply.
http::Reply handle_gateway_proxy_request(GatewayProxyState& state, http::IncomingRequest& request);

/// The 401 of a request without the local token, none for one with it. Quick enough for the
/// server's screen, which answers a stranger without a thread.
std::optional<http::Reply> refusal_without_token(const GatewayProxyState& state,
                                                 const http::IncomingRequest& request);

/// Where a request's target leads. Throws `Error` when that could lie outside the Gateway's path.
base::Url upstream_url(const base::Url& gateway_url, std::string_view target);

} // namespace corvane::gateway
