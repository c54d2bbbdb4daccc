#pragma once

// The MCP server does not take a sign-in's own token, but one that is exchanged for it.

#include "config/token_store.h"
#include "json/record.h"

namespace corvane::mcp {

struct McpAccessToken {
  std::string access_token;
  uint64_t expires_in;
};

/// The last MCP token, kept in the credential store beside the sign-in that it was exchanged for.
struct McpAccessTokenCache {
  uint16_t version;
  std::vector<uint8_t> source_token_digest; ///< SHA-256 of the platform token
  std::string access_token;
  uint64_t expires_at; ///< seconds since the Unix epoch
};
JSON_RECORD(McpAccessTokenCache, version, source_token_digest, access_token, expires_at);

/// True when the record was made from `platform_token` and more than 30 seconds of it are left at
/// `now` (seconds since the Unix epoch).
bool mcp_token_cache_is_usable(const McpAccessTokenCache& record, std::string_view platform_token,
                               uint64_t now);

McpAccessToken exchange_platform_token_for_mcp(const std::string& origin,
                                               const std::string& platform_token);

/// The token for a saved sign-in. It is cached in the credential store; whatever goes wrong with
/// the cache only costs another exchange.
std::string mcp_access_token_for_login(const std::string& origin,
                                       const std::optional<std::string>& organization);

} // namespace corvane::mcp
