#pragma once

// The Secret Service on the session bus, through libsecret. Each call may block for as long as the
// service likes, so make it on a credential-store worker. Failures are `CredentialStoreError`s.

#include "config/credential_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::config {

/// The library through which the store is reached, loaded on first use.
inline constexpr const char* secret_service_library = "libsecret-1.so.0";

/// None when there is no such entry. A locked store is a failure, never "none".
std::optional<std::string> get_secret(const std::string& account);

void set_secret(const std::string& account, const std::string& secret);

/// False when there was no such entry.
bool delete_secret(const std::string& account);

/// The kind of a failure that libsecret reports as a GLib error: the name of its domain, its code
/// and its message. Any time-out on the way counts as the store's own, so that the worker reports
/// it as it reports its deadline.
CredentialStoreFailureKind kind_of_store_failure(std::string_view domain, int code,
                                                 std::string_view message);

} // namespace corvane::config
