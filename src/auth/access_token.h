#pragma once

#include "config/http_clients.h"
#include "config/target.h"
#include "config/token_store.h"

namespace corvane::auth {

/// An access token of the saved sign-in that is good for at least 30 more seconds. The session's
/// lock is held from loading to saving, so that of many processes only one spends the refresh
/// token.
std::string locked_access_token(const config::TokenStore& storage);

/// The REST client with the target's own credential, or else that of its saved sign-in. Fails with
/// `api_configuration_failed` when no client can be made, with the builder's outermost message
/// alone, and then with `api_credentials_failed` when no credential can be had.
config::PlatformApiConfiguration
platform_api_configuration_for_target(const config::PlatformTarget& target);

} // namespace corvane::auth
