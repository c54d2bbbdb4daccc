#pragma once

// Every secret that outlives a command is in the OS credential store, and never in a file.

#include "base/deadline.h"
#include "base/error.h"
#include "base/shared_library.h"
#include "json/record.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvane::config {

enum class CredentialStoreFailureKind { locked_or_denied, unavailable, corrupt, timeout, unknown };
JSON_ENUM(CredentialStoreFailureKind, "locked_or_denied", "unavailable", "corrupt", "timeout",
          "unknown");

class CredentialStoreError : public base::Error {
public:
  CredentialStoreError(CredentialStoreFailureKind kind, std::string message,
                       std::optional<base::SharedLibraryError> library = {})
      : Error(std::move(message)), kind(kind), library(std::move(library)) {}

  CredentialStoreFailureKind kind;
  /// The failure of the store's library, where that lies behind the kind: the user would do
  /// something else about it than the kind says.
  std::optional<base::SharedLibraryError> library;
};

CredentialStoreFailureKind classify_credential_store_error(const base::Error& error);
std::string_view credential_store_remediation(CredentialStoreFailureKind kind);

/// One line on what lies behind the failure, beside its kind and remedy, where the kind alone
/// would send the user the wrong way: a library that cannot be loaded, or whose loaded file lacks
/// a function, is reported as unavailable, as a missing D-Bus session is. It names that file's
/// path, which is not yet terminal-safe. None where the kind says it all.
std::optional<std::string> credential_store_failure_cause(const base::Error& error);

/// Names the kind and its remedy, but not the error's own text, which may quote a stored record.
std::string credential_store_failure_text(std::string_view operation, const base::Error& error);

/// Runs `action`; an `Error` from it becomes `mcp_oauth_storage_failed` with that text.
void with_storage_failure(std::string_view operation, const std::function<void()>& action);

/// Runs `check` on a stored record; an `Error` from it is classified as `corrupt`.
void check_stored_record(const std::function<void()>& check);

constexpr base::Duration credential_store_timeout = std::chrono::seconds(60);

/// The store can block for ever, so each operation runs on a thread of its own, which is left
/// behind at the deadline. `operation` must therefore own all that it touches. A failure of the
/// kind `timeout` from the operation itself is reported as the deadline is.
void run_on_credential_store_worker(std::string_view label, std::function<void()> operation,
                                    base::Duration timeout = credential_store_timeout);

/// The same for an operation with a result.
template <class Operation>
auto ask_credential_store_worker(std::string_view label, Operation operation) {
  const auto result = std::make_shared<decltype(operation())>();
  run_on_credential_store_worker(
      label, [result, operation = std::move(operation)] { *result = operation(); },
      base::TimeLimit::current().capped(credential_store_timeout).remaining());
  return std::move(*result);
}

/// Writes, reads back and removes an entry of its own.
void probe_credential_store();

} // namespace corvane::config
