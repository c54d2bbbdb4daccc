#pragma once

#include "auth/signup.h"
#include "config/attribution.h"
#include "config/profiles.h"
#include "config/target.h"

namespace corvane::auth {

struct LoginOptions {
  config::AuthEntrypoint entrypoint;
  config::TargetOptions target;
  std::optional<SignupRequest> signup = {};
  bool no_input;
  bool human_output;
  /// Learns which organization the user chose on the consent page, from a fresh access token.
  std::string (*resolve_organization)(const std::string& origin, const std::string& access_token);
};

/// Signs in, saves the session, and makes it the active profile. Nothing is stored unless all of it
/// is.
config::StoredOAuthProfile interactive_login(const LoginOptions& options);

} // namespace corvane::auth
