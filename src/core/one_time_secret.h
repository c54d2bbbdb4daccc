#pragma once

// The platform shows a new token or key only once. When anything goes wrong after it may have been
// created, the user has to learn that there is something to revoke.

#include "core/errors.h"

#include <functional>
#include <string_view>

namespace corvane::core {

struct SecretKind {
  std::string_view label; ///< "API key"
  CodeUnder<ErrorCategory::partial> created_invalid;
  CodeUnder<ErrorCategory::partial> created_output_failed;
};

/// Fails with `created_invalid` unless the value is visible ASCII.
void check_one_time_secret_value(const SecretKind& kind, std::string_view value);

/// Checks the value and prints it bare, whatever the output format. Even a closed pipe is a
/// failure.
void write_one_time_secret(const SecretKind& kind, std::string_view value);

/// Throws what a failed request to change the platform becomes. After a transport or server
/// failure, or one without a code, nobody knows whether it took effect, so `warning` comes first.
[[noreturn]] void throw_unconfirmed_change_error(std::string_view warning,
                                                 const base::Error& error);

/// The same for the creation of a secret.
[[noreturn]] void throw_uncertain_creation_error(const SecretKind& kind, const base::Error& error);

/// Prints the secret that `create` returns, and treats its failure as uncertain.
void create_and_write_secret(const SecretKind& kind, const std::function<std::string()>& create);

} // namespace corvane::core
