#pragma once

#include "base/lock_order.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::config {

/// One entry of the credential store that holds credentials, as JSON text, for one resource and
/// organization. Each operation runs on a worker under the given label.
class TokenStore {
public:
  /// The saved sign-in of an origin.
  static TokenStore for_sign_in(std::string origin, const std::optional<std::string>& organization);

  /// The MCP access token derived from it.
  static TokenStore for_mcp_access(std::string mcp_url,
                                   const std::optional<std::string>& organization);

  const std::string& resource() const { return resource_; }

  std::optional<std::string> load(std::string_view label) const;
  void save(std::string_view label, const std::string& credentials) const;
  /// False when there was nothing to remove.
  bool remove(std::string_view label) const;

  /// Excludes other processes from all the entries of this resource until the descriptor is closed.
  base::HeldLock lock() const;

private:
  TokenStore(std::string_view kind, std::string resource,
             const std::optional<std::string>& organization, const base::LockKind& lock_kind);

  std::string resource_;
  std::string account_;
  std::string lock_path_;
  const base::LockKind* lock_kind_;
};

/// `storage.lock()`, failing with `mcp_oauth_storage_failed`.
base::HeldLock lock_oauth_session(const TokenStore& storage);

} // namespace corvane::config
