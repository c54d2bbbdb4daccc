#pragma once

// RFC 8628, with PKCE: the user enters a code in a browser anywhere, while we poll.

#include "auth/authorization_server.h"
#include "auth/pending_login.h"

namespace corvane::auth {

/// None when the server offers no device authorization.
std::optional<base::Url> device_endpoint(const AuthorizationServer& server);

PendingLogin begin_device_login(const AuthorizationServer& server, const base::Url& endpoint);

} // namespace corvane::auth
