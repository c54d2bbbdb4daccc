#pragma once

// Fleet: the collectors of a project, and the policies that configure them.

#include "platform/operation.h"

namespace corvane::platform {

enum class InstallationKind { collector, sdk };
JSON_ENUM(InstallationKind, "collector", "sdk");

enum class InstallationMode { managed, monitored };
JSON_ENUM(InstallationMode, "managed", "monitored");

enum class InstallationPlacement { host, kubernetes, application };
JSON_ENUM(InstallationPlacement, "host", "kubernetes", "application");

enum class CredentialKind { bootstrap, runtime };
JSON_ENUM(CredentialKind, "bootstrap", "runtime");

enum class CredentialDelivery { issued, replaced };
JSON_ENUM(CredentialDelivery, "issued", "replaced");

struct CollectorPolicyRead {
  base::DateTime created_at;
  base::Uuid id;
  std::string name;
  int32_t revision;
};
JSON_RECORD(CollectorPolicyRead, created_at, id, name, revision);

struct FleetPageCollectorPolicyRead {
  std::vector<CollectorPolicyRead> items;
  json::Nullable<std::string> next_cursor;
};
JSON_RECORD(FleetPageCollectorPolicyRead, items, next_cursor);

struct OperatorBridgeSettings {
  std::optional<std::string> name;
  std::vector<std::string> namespaces;
};
JSON_RECORD(OperatorBridgeSettings, name, namespaces);

struct InstallationRead {
  json::Nullable<base::Uuid> assignment_id;
  std::optional<OperatorBridgeSettings> bridge;
  base::DateTime created_at;
  std::string environment;
  base::Uuid id;
  InstallationKind kind;
  InstallationMode mode;
  std::string name;
  InstallationPlacement placement;
  base::Uuid profile_id;
  base::Uuid project_id;
};
JSON_RECORD(InstallationRead, assignment_id, bridge, created_at, environment, id, kind, mode, name,
            placement, profile_id, project_id);

struct CredentialRead {
  base::DateTime created_at;
  base::DateTime expires_at;
  base::Uuid id;
  json::Nullable<base::Uuid> installation_id;
  CredentialKind kind;
  std::string name;
  base::Uuid profile_id;
  base::Uuid project_id;
  json::Nullable<base::DateTime> revoked_at;
  std::string token_hint;
};
JSON_RECORD(CredentialRead, created_at, expires_at, id, installation_id, kind, name, profile_id,
            project_id, revoked_at, token_hint);

struct HostEnrollmentCreate {
  base::Uuid assignment_id; ///< the Collector policy
  std::string environment;
  std::string name;
  base::Uuid registration_key;
};
JSON_RECORD(HostEnrollmentCreate, assignment_id, environment, name, registration_key);

struct HostEnrollmentRead {
  CredentialRead credential;
  CredentialDelivery credential_delivery;
  InstallationRead installation;
  std::string opamp_url;
  std::string token; ///< a secret
};
JSON_RECORD(HostEnrollmentRead, credential, credential_delivery, installation, opamp_url, token);

struct InstallationStatusRead {
  int32_t applied_count;
  json::Nullable<base::Uuid> assignment_id;
  json::Nullable<base::Uuid> configuration_id;
  json::Nullable<std::string> configuration_name;
  json::Nullable<int32_t> configuration_version;
  int32_t connected_count;
  base::DateTime created_at;
  int32_t degraded_count;
  int32_t disconnected_count;
  std::string environment;
  int32_t failed_count;
  int32_t healthy_count;
  base::Uuid id;
  int32_t instance_count;
  InstallationKind kind;
  json::Nullable<base::DateTime> last_seen_at;
  InstallationMode mode;
  std::string name;
  int32_t pending_count;
  InstallationPlacement placement;
  base::Uuid profile_id;
  json::Nullable<std::string> runtime;
};
JSON_RECORD(InstallationStatusRead, applied_count, assignment_id, configuration_id,
            configuration_name, configuration_version, connected_count, created_at, degraded_count,
            disconnected_count, environment, failed_count, healthy_count, id, instance_count, kind,
            last_seen_at, mode, name, pending_count, placement, profile_id, runtime);

constexpr Operation<Nothing, FleetPageCollectorPolicyRead> list_collector_policies{
    "GET", "/v1/projects/{}/fleet/collector-policies/"};
constexpr Operation<HostEnrollmentCreate, HostEnrollmentRead> create_host_enrollment{
    "POST", "/v1/projects/{}/fleet/host-enrollments/"};
constexpr Operation<Nothing, InstallationStatusRead> get_installation{
    "GET", "/v1/projects/{}/fleet/installations/{}/"};

} // namespace corvane::platform
