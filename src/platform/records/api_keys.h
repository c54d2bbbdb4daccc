#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class ApiKeyScope : uint8_t {
  instance_admin,
  instance_billing,
  instance_scim,
  organization_admin,
  organization_read,
  organization_create_project,
  organization_write,
  organization_scim,
  organization_read_invitation,
  organization_write_invitation,
  organization_read_member,
  organization_write_member,
  organization_read_channel,
  organization_write_channel,
  organization_create_api_key,
  organization_read_api_key,
  organization_write_api_key,
  organization_auditlog,
  organization_payment,
  organization_read_trust_policy,
  organization_write_trust_policy,
  organization_read_gateway,
  organization_write_gateway,
  project_read,
  project_write,
  project_write_token,
  project_read_token,
  project_read_dashboard,
  project_write_dashboard,
  project_read_alert,
  project_write_alert,
  project_read_workflow,
  project_write_workflow,
  project_trigger_workflow,
  project_read_datasets,
  project_write_datasets,
  project_read_variables,
  project_write_variables,
  project_read_external_variables,
  project_gateway_proxy,
  project_execute_velka,
  project_read_otlp,
  project_write_otlp,
  project_read_api_key,
  project_write_api_key,
  project_read_fleet,
  project_enroll_fleet,
  project_manage_fleet
};
JSON_ENUM(ApiKeyScope, "instance:admin", "instance:billing", "instance:scim", "organization:admin",
          "organization:read", "organization:create_project", "organization:write",
          "organization:scim", "organization:read_invitation", "organization:write_invitation",
          "organization:read_member", "organization:write_member", "organization:read_channel",
          "organization:write_channel", "organization:create_api_key", "organization:read_api_key",
          "organization:write_api_key", "organization:auditlog", "organization:payment",
          "organization:read_trust_policy", "organization:write_trust_policy",
          "organization:read_gateway", "organization:write_gateway", "project:read",
          "project:write", "project:write_token", "project:read_token", "project:read_dashboard",
          "project:write_dashboard", "project:read_alert", "project:write_alert",
          "project:read_workflow", "project:write_workflow", "project:trigger_workflow",
          "project:read_datasets", "project:write_datasets", "project:read_variables",
          "project:write_variables", "project:read_external_variables", "project:gateway_proxy",
          "project:execute_velka", "project:read_otlp", "project:write_otlp",
          "project:read_api_key", "project:write_api_key", "project:read_fleet",
          "project:enroll_fleet", "project:manage_fleet");

} // namespace corvane::platform

template <>
inline constexpr bool corvane::json::expects_name_only<corvane::platform::ApiKeyScope> = true;

namespace corvane::platform {

struct GatewayKeySettings {
  json::ThreeState<bool> cache_enabled;
  json::ThreeState<int32_t> spending_limit_daily;
  json::ThreeState<int32_t> spending_limit_monthly;
  json::ThreeState<int32_t> spending_limit_total;
  json::ThreeState<int32_t> spending_limit_weekly;
};
JSON_RECORD(GatewayKeySettings, cache_enabled, spending_limit_daily, spending_limit_monthly,
            spending_limit_total, spending_limit_weekly);

struct ApiKeyClaims {
  std::optional<GatewayKeySettings> gateway_proxy;
};
JSON_RECORD(ApiKeyClaims, (gateway_proxy, "project:gateway_proxy"));

struct ApiKeyRead {
  bool active;
  bool all_projects;
  std::optional<ApiKeyClaims> claims;
  base::DateTime created_at;
  json::Nullable<base::Uuid> created_by;
  json::Nullable<std::string> created_by_name;
  json::Nullable<std::string> description;
  json::Nullable<base::DateTime> expires_at;
  base::Uuid id;
  json::Nullable<base::DateTime> last_used_at;
  std::string name;
  base::Uuid organization_id;
  json::Nullable<base::Uuid> project_id;
  json::Nullable<std::string> project_name;
  std::vector<ApiKeyScope> scopes;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<base::Uuid> updated_by;
  json::Nullable<base::Uuid> user_id;
};
JSON_RECORD(ApiKeyRead, active, all_projects, claims, created_at, created_by, created_by_name,
            description, expires_at, id, last_used_at, name, organization_id, project_id,
            project_name, scopes, updated_at, updated_by, user_id);

struct ApiKeyCreate {
  std::string name;
  base::Uuid project_id;
  std::vector<ApiKeyScope> scopes;
};
JSON_RECORD(ApiKeyCreate, name, project_id, scopes);

struct ApiKeyCreateOutput {
  ApiKeyRead api_key;
  std::string token;
};
JSON_RECORD(ApiKeyCreateOutput, api_key, token);

constexpr Operation<Nothing, std::vector<ApiKeyRead>> list_organization_api_keys{"GET",
                                                                                 "/v1/api-keys/"};
constexpr Operation<ApiKeyCreate, ApiKeyCreateOutput> create_organization_api_key{"POST",
                                                                                  "/v1/api-keys/"};

} // namespace corvane::platform
