#pragma once

#include "platform/operation.h"

namespace corvane::platform {

enum class ProjectVisibility { private_, public_ };
JSON_ENUM(ProjectVisibility, "private", "public");

struct ProjectListRead {
  base::DateTime created_at;
  json::Nullable<std::string> description;
  base::Uuid id;
  std::string organization_name;
  json::ThreeState<std::string> organization_role_name;
  std::string project_name;
  json::ThreeState<std::string> project_role_name;
  base::DateTime updated_at;
  ProjectVisibility visibility;
};
JSON_RECORD(ProjectListRead, created_at, description, id, organization_name, organization_role_name,
            project_name, project_role_name, updated_at, visibility);

struct ProjectRead {
  base::DateTime created_at;
  json::Nullable<std::string> description;
  base::Uuid id;
  std::string organization_name;
  std::string project_name;
  ProjectVisibility visibility;
};
JSON_RECORD(ProjectRead, created_at, description, id, organization_name, project_name, visibility);

struct ProjectCreate {
  json::ThreeState<std::string> description;
  std::string project_name;
  std::optional<ProjectVisibility> visibility;
};
JSON_RECORD(ProjectCreate, description, project_name, visibility);

struct ProjectUpdate {
  json::ThreeState<std::string> description;
  json::ThreeState<std::string> project_name;
  json::ThreeState<ProjectVisibility> visibility;
};
JSON_RECORD(ProjectUpdate, description, project_name, visibility);

constexpr Operation<Nothing, std::vector<ProjectListRead>> list_projects{"GET", "/v1/projects/"};
constexpr Operation<ProjectCreate, ProjectRead> create_project{"POST", "/v1/projects/"};
constexpr Operation<Nothing, ProjectListRead> get_project{"GET", "/v1/projects/{}/"};
constexpr Operation<ProjectUpdate, ProjectRead> update_project{"PUT", "/v1/projects/{}/"};
constexpr Operation<Nothing, Nothing> delete_project{"DELETE", "/v1/projects/{}/"};

} // namespace corvane::platform
