#pragma once

#include "config/target.h"
#include "platform/request.h"

namespace corvane::platform {

struct PlatformApiContext {
  config::PlatformTarget target;
  Api api;
};

/// Resolves the target and its credential, refreshing a saved sign-in when it is due. Fails with
/// `api_credentials_failed`.
PlatformApiContext connect_platform_api(const config::TargetOptions& options);

} // namespace corvane::platform
