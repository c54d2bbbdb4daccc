#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class AuditAction {
  insert,
  update,
  remove,
  view,
  login,
  failed_login,
  logout,
  claim_invitation,
  revoke_invitation,
  verify,
  sso_sign_in_attempt
};
JSON_ENUM(AuditAction, "INSERT", "UPDATE", "DELETE", "VIEW", "LOGIN", "FAILED_LOGIN", "LOGOUT",
          "CLAIM_INVITATION", "REVOKE_INVITATION", "VERIFY", "SSO_SIGN_IN_ATTEMPT");

struct AuditLogInfoRead {
  AuditAction action;
  base::DateTime created_at;
  base::Uuid id;
  json::Value ip_address;
  json::Nullable<std::string> organization_name;
  json::Nullable<std::string> project_name;
  json::Nullable<base::Uuid> record_id;
  json::Nullable<std::string> resource_type;
  json::Nullable<std::string> user_name;
};
JSON_RECORD(AuditLogInfoRead, action, created_at, id, ip_address, organization_name, project_name,
            record_id, resource_type, user_name);

struct AuditLogDetailRead {
  AuditAction action;
  base::DateTime created_at;
  base::Uuid id;
  json::Value ip_address;
  json::Nullable<json::Object> metadata;
  json::Nullable<std::string> organization_name;
  json::Nullable<std::string> project_name;
  json::Nullable<base::Uuid> record_id;
  json::Nullable<std::string> resource_type;
  json::Nullable<std::string> user_name;
};
JSON_RECORD(AuditLogDetailRead, action, created_at, id, ip_address, metadata, organization_name,
            project_name, record_id, resource_type, user_name);

constexpr Operation<Nothing, std::vector<AuditLogInfoRead>> list_audit_logs{"GET",
                                                                            "/v1/audit-logs/"};
constexpr Operation<Nothing, AuditLogDetailRead> get_audit_log{"GET", "/v1/audit-logs/{}/"};

} // namespace corvane::platform
