#pragma once

// RFC 9126: the authorization request goes to the server directly, and the browser gets a
// reference.

#include "auth/authorization_server.h"

namespace corvane::auth {

/// None when the server takes no pushed requests.
std::optional<base::Url> select_par_endpoint(const AuthorizationServer& server);

/// Pushes the query of `authorization_url`, and returns the URL to open in its place.
base::Url pushed_authorization_request(const AuthorizationServer& server, const base::Url& endpoint,
                                       base::Url authorization_url);

} // namespace corvane::auth
