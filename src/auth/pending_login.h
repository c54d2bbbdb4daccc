#pragma once

#include "auth/credentials.h"
#include "base/url.h"

#include <functional>

namespace corvane::auth {

/// What the user has to open, and with a device code, to enter.
struct AuthorizationPrompt {
  base::Url url;
  std::optional<std::string> user_code = {};
  std::optional<base::Url> url_with_code = {};
};

/// A sign-in that has been prepared, and now waits for the user.
struct PendingLogin {
  AuthorizationPrompt prompt;
  /// Blocks until the user has authorized. It may be called once, while the server object lives.
  std::function<OAuthCredentials()> complete;
};

} // namespace corvane::auth
