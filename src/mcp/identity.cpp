#include "mcp/identity.h"

#include "config/names.h"
#include "mcp/access_token.h"
#include "mcp/credentials.h"

namespace corvane::mcp {

std::string organization_of_platform_token(const std::string& origin,
                                           const std::string& platform_token) {
  return WorkflowSession(origin,
                         exchange_platform_token_for_mcp(origin, platform_token).access_token)
      .organization();
}

std::string organization_of_credential(const config::TargetOptions& target) {
  if (!environment_api_key()) return organization_of_sign_in(target);
  std::string organization =
      open_workflow_session(choose_credential(target, Credentials::any))->organization();
  locally([&] { config::validate_organization_name(organization); });
  return organization;
}

std::string organization_of_sign_in(const config::TargetOptions& target) {
  return open_workflow_session(choose_credential(target, Credentials::sign_in_only))
      ->organization();
}

void check_environment_api_key(const config::TargetOptions& target) {
  if (target.organization && environment_api_key()) organization_of_credential(target);
}

} // namespace corvane::mcp
