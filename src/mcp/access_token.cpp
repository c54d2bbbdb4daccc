#include "mcp/access_token.h"

#include "auth/access_token.h"
#include "auth/token_exchange.h"
#include "base/digest.h"
#include "base/text.h"
#include "mcp/client.h"

namespace corvane::mcp {

namespace {

using core::ErrorCategory;

constexpr uint64_t margin_seconds = 30;
constexpr uint64_t longest_cache_seconds = 3600;

std::vector<uint8_t> digest_of(std::string_view token) {
  const std::string digest = base::sha256(token);
  return {digest.begin(), digest.end()};
}

/// False when `action` failed.
template <class Action> bool attempt(Action action) {
  try {
    action();
    return true;
  } catch (const base::Error&) {
    return false;
  }
}

std::optional<std::string> cached_token(const config::TokenStore& cache,
                                        std::string_view platform_token) {
  std::optional<std::string> token;
  attempt([&] {
    const auto record =
        json::parse<McpAccessTokenCache>(cache.load("read MCP access-token cache").value_or(""));
    if (mcp_token_cache_is_usable(record, platform_token, auth::unix_now_seconds())) {
      token = auth::validate_bearer_token(record.access_token);
    }
  });
  return token;
}

// Only a 5xx refusal is the server's failure, whatever its OAuth error says; any other, a 408 or a
// 429 too, is a refused sign-in.
std::optional<core::Classification>
refusal_classification(const auth::TokenEndpointRefusal& refusal) {
  if (refusal.status / 100 == 5)
    return core::Classification{ErrorCategory::server, "mcp_token_exchange_failed"};
  return std::nullopt;
}

// A body over the limit is the server's fault, an answer of another type a refused sign-in, and the
// issued token is held to the bearer check of every MCP credential.
constexpr auth::TokenExchangeFailures exchange_failures{
    .no_client = {ErrorCategory::transport, "mcp_http_client_failed", "{cause}"},
    .unreachable = {ErrorCategory::transport, "mcp_token_exchange_transport_failed",
                    "failed to exchange the Platform OAuth token: {cause}"},
    .unreadable = {ErrorCategory::transport, "mcp_token_exchange_response_failed",
                   "failed to read the token-exchange response: {cause}"},
    .too_large = core::Classification{ErrorCategory::server, "mcp_token_exchange_response_failed"},
    .refused = {ErrorCategory::authentication, "mcp_token_exchange_failed",
                "Could not derive an MCP access token ({refusal})"},
    .refusal_classification = refusal_classification,
    .undecodable = {ErrorCategory::server, "mcp_token_exchange_invalid",
                    "failed to decode the token-exchange response: {cause}"},
    .unsupported = {ErrorCategory::authentication, "mcp_token_exchange_invalid",
                    "Corvane returned an unsupported MCP token type"},
    .invalid_token = auth::invalid_bearer_token,
};

} // namespace

bool mcp_token_cache_is_usable(const McpAccessTokenCache& record, std::string_view platform_token,
                               uint64_t now) {
  const uint64_t left = record.expires_at - std::min(record.expires_at, now);
  return record.version == 1 && record.source_token_digest == digest_of(platform_token) &&
         left > margin_seconds;
}

McpAccessToken exchange_platform_token_for_mcp(const std::string& origin,
                                               const std::string& platform_token) {
  const auth::TokenExchangeResponse answer =
      auth::exchange_token(origin, platform_token, mcp_endpoint_url(origin), exchange_failures);
  return {answer.access_token, answer.expires_in};
}

std::string mcp_access_token_for_login(const std::string& origin,
                                       const std::optional<std::string>& organization) {
  const std::string platform_token =
      auth::locked_access_token(config::TokenStore::for_sign_in(origin, organization));
  const auto cache = config::TokenStore::for_mcp_access(mcp_endpoint_url(origin), organization);
  base::HeldLock lock;
  const bool may_use_cache = attempt([&] { lock = cache.lock(); });
  if (auto token = may_use_cache ? cached_token(cache, platform_token) : std::nullopt)
    return std::move(*token);

  const McpAccessToken fresh = exchange_platform_token_for_mcp(origin, platform_token);
  if (may_use_cache && fresh.expires_in > margin_seconds) {
    const McpAccessTokenCache record{1, digest_of(platform_token), fresh.access_token,
                                     auth::unix_now_seconds() +
                                         std::min(fresh.expires_in, longest_cache_seconds)};
    attempt([&] { cache.save("write MCP access-token cache", json::to_text(record)); });
  }
  return fresh.access_token;
}

} // namespace corvane::mcp
