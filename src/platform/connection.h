#pragma once

#include "config/target.h"
#include "platform/request.h"

namespace corvane::platform {

struct PlatformApiContext {
  config::PlatformTarget target;
  Api configuration;

  const std::string& origin() const { return target.origin.base_url; }
};

/// Resolves the target and its credential, refreshing a saved sign-in when it is due. Fails with
/// `api_credentials_failed`.
PlatformApiContext connect_platform_api(const config::TargetOptions& options);

/// The same for a target that is already resolved.
PlatformApiContext build_platform_api_client(const config::PlatformTarget& target);

} // namespace corvane::platform
