#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class GroupMappingStatus { active, overridden_by_environment };
JSON_ENUM(GroupMappingStatus, "active", "overridden_by_environment");

struct ProjectRoleDefinition {
  std::string project_name;
  std::string role;
};
JSON_RECORD(ProjectRoleDefinition, project_name, role);

struct OrganizationRoleDefinition {
  std::string organization_name;
  std::optional<std::vector<ProjectRoleDefinition>> project_roles;
  std::string role;
};
JSON_RECORD(OrganizationRoleDefinition, organization_name, project_roles, role);

struct GroupOrganizationMapping {
  std::string group_id;
  std::vector<OrganizationRoleDefinition> organization_roles;
};
JSON_RECORD(GroupOrganizationMapping, group_id, organization_roles);

struct GroupOrganizationMappingStatusRead {
  GroupMappingStatus api_mapping_status;
  std::vector<GroupOrganizationMapping> group_organization_mapping;
};
JSON_RECORD(GroupOrganizationMappingStatusRead, api_mapping_status, group_organization_mapping);

struct GroupOrganizationMappingRead {
  std::vector<GroupOrganizationMapping> group_organization_mapping;
};
JSON_RECORD(GroupOrganizationMappingRead, group_organization_mapping);

struct GroupOrganizationMappingUpdate {
  std::vector<GroupOrganizationMapping> group_organization_mapping;
};
JSON_RECORD(GroupOrganizationMappingUpdate, group_organization_mapping);

constexpr Operation<Nothing, GroupOrganizationMappingStatusRead> get_group_mappings{
    "GET", "/v1/group-mappings/"};
constexpr Operation<GroupOrganizationMappingUpdate, GroupOrganizationMappingRead>
    update_group_mappings{"PUT", "/v1/group-mappings/"};

} // namespace corvane::platform
