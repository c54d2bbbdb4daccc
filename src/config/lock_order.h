#pragma once

// The one order of the locks that a process may hold together, first taken first. Logout holds
// the sign-in lock while it takes the MCP-cache lock, and a Gateway installation holds the key's
// lock while it signs in and writes the agents' settings, so a routine that needs two of them
// takes them in this order, and `base::HeldLock` holds every lock-taking routine to it.

#include "base/lock_order.h"

namespace corvane::config {

/// `GatewayKeyStore::lock`
inline constexpr base::LockKind gateway_key_lock{1, "Gateway key"};
/// `TokenStore::lock` of a saved sign-in
inline constexpr base::LockKind sign_in_lock{2, "sign-in"};
/// `TokenStore::lock` of the MCP access-token cache
inline constexpr base::LockKind mcp_cache_lock{3, "MCP-cache"};
/// The active OAuth profile's file (config/profiles.h)
inline constexpr base::LockKind active_profile_lock{4, "active OAuth profile"};
/// The agents' settings files, several at once (agents/settings_transaction.h), never waited for
inline constexpr base::LockKind agent_settings_lock{5, "agent settings"};

} // namespace corvane::config
