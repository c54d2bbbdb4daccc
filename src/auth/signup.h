#pragma once

#include "auth/authorization_server.h"

namespace corvane::auth {

struct SignupRequest {
  std::string organization_name;
  std::string project_name;
};

/// Hands the names and a pushed authorization URL to the platform, and returns the link at which
/// the user completes the signup. The login then ends at that authorization's callback.
base::Url request_claim_link(const AuthorizationServer& server, const SignupRequest& signup,
                             const base::Url& authorization_url);

} // namespace corvane::auth
