#pragma once

#include "auth/login.h"
#include "commands/context.h"

namespace corvane::commands {

args::Command auth_logout_command();
args::Command auth_status_command();
args::Command auth_switch_command();

/// The sign-in of `auth` and `signup`.
config::StoredOAuthProfile sign_in(const Context& context,
                                   std::optional<auth::SignupRequest> signup = std::nullopt);

} // namespace corvane::commands
