#pragma once

// A command that prints a secret which the platform shows only once says so in its declaration,
// where a unit test holds the commands that do to a table.

#include "commands/context.h"
#include "core/one_time_secret.h"

#include <functional>

namespace corvane::commands {

/// The annotation of a command that prints a new secret bare (an `api` operation says so in its
/// `ApiOperation` instead).
struct OneTimeSecretCommand {
  std::string_view label; ///< the kind's, "read token"
};

/// A body that creates a secret of the kind that it is given and prints it with
/// `core::create_and_write_secret`: once and bare, whatever `--output` says.
using OneTimeSecretBody = std::function<void(const Context&, const core::SecretKind&)>;

/// Gives `command` that body, and the annotation that says what it prints.
args::Command one_time_secret_command(args::Command command, const core::SecretKind& kind,
                                      OneTimeSecretBody body);

} // namespace corvane::commands
