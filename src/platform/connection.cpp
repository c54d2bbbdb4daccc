#include "platform/connection.h"

#include "auth/access_token.h"
#include "core/errors.h"

namespace corvane::platform {

PlatformApiContext connect_platform_api(const config::TargetOptions& options) {
  return build_platform_api_client(
      core::with_outer_message({core::ErrorCategory::authentication, "api_credentials_failed"},
                               [&] { return config::resolve_platform_target(options); }));
}

PlatformApiContext build_platform_api_client(const config::PlatformTarget& target) {
  return {target, auth::platform_api_configuration_for_target(target)};
}

} // namespace corvane::platform
