#pragma once

#include "platform/operation.h"

namespace corvane::platform {

struct ResourceMetaRead {
  std::string resource_type;
};
JSON_RECORD(ResourceMetaRead, (resource_type, "resourceType"));

/// The platform spells the name so.
struct UserReasourceNameRead {
  std::string given_name;
};
JSON_RECORD(UserReasourceNameRead, (given_name, "givenName"));

struct UserResourceEmailRead {
  bool primary;
  std::string type;
  std::string value;
};
JSON_RECORD(UserResourceEmailRead, primary, type, value);

struct UserResourceRead {
  bool active;
  std::vector<UserResourceEmailRead> emails;
  std::string id;
  ResourceMetaRead meta;
  UserReasourceNameRead name;
  std::vector<std::string> schemas;
  std::string user_name;
};
JSON_RECORD(UserResourceRead, active, emails, id, meta, name, schemas, (user_name, "userName"));

struct GroupResourceRead {
  std::string display_name;
  std::string id;
  ResourceMetaRead meta;
  std::vector<std::string> schemas;
};
JSON_RECORD(GroupResourceRead, (display_name, "displayName"), id, meta, schemas);

struct ListResponse {
  std::vector<json::Value> resources;
  int32_t items_per_page;
  std::vector<std::string> schemas;
  int32_t start_index;
  int32_t total_results;
};
JSON_RECORD(ListResponse, (resources, "Resources"), (items_per_page, "itemsPerPage"), schemas,
            (start_index, "startIndex"), (total_results, "totalResults"));

struct GroupUpdateOperation {
  std::string op;
  std::optional<std::string> path;
  std::optional<json::Value> value;
};
JSON_RECORD(GroupUpdateOperation, op, path, value);

struct GroupUpdate {
  std::vector<GroupUpdateOperation> operations;
  std::vector<std::string> schemas;
};
JSON_RECORD(GroupUpdate, (operations, "Operations"), schemas);

// The first path value is the cloud provider's name. Without one, these are the on-premises routes.

constexpr Operation<Nothing, ListResponse> list_scim_users{"GET", "/scim/{?}/Users"};
constexpr Operation<Nothing, UserResourceRead> get_scim_user{"GET", "/scim/{?}/Users/{}"};
constexpr Operation<Nothing, ListResponse> list_scim_groups{"GET", "/scim/{?}/Groups"};
constexpr Operation<Nothing, GroupResourceRead> get_scim_group{"GET", "/scim/{?}/Groups/{}"};
constexpr Operation<GroupUpdate, Nothing> update_scim_group{"PATCH", "/scim/{?}/Groups/{}"};

} // namespace corvane::platform
