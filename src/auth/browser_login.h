#pragma once

#include "auth/authorization_server.h"
#include "auth/pending_login.h"

namespace corvane::auth {

/// The authorization-code flow with PKCE, ending at a loopback callback.
PendingLogin begin_browser_login(const AuthorizationServer& server);

} // namespace corvane::auth
