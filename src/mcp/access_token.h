#pragma once

// The MCP server does not take a sign-in's own token, but one that is exchanged for it.

#include "config/token_store.h"

namespace corvane::mcp {

struct McpAccessToken {
  std::string access_token;
  uint64_t expires_in;
};

McpAccessToken exchange_platform_token_for_mcp(const std::string& origin,
                                               const std::string& platform_token);

/// The token for a saved sign-in. It is cached in the credential store; whatever goes wrong with
/// the cache only costs another exchange.
std::string mcp_access_token_for_login(const std::string& origin,
                                       const std::optional<std::string>& organization);

} // namespace corvane::mcp
