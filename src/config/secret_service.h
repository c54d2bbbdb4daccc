#pragma once

// The Secret Service on the session bus, through libsecret. Each call may block for as long as the
// service likes, so make it on a credential-store worker. Failures are `CredentialStoreError`s.

#include <optional>
#include <string>

namespace corvane::config {

/// None when there is no such entry. A locked store is a failure, never "none".
std::optional<std::string> get_secret(const std::string& account);

void set_secret(const std::string& account, const std::string& secret);

/// False when there was no such entry.
bool delete_secret(const std::string& account);

} // namespace corvane::config
