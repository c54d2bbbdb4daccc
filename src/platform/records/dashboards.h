#pragma once

#include "platform/operation.h"
#include "platform/records/dashboard_parts.h"

namespace corvane::platform {

struct DashboardSpec {
  std::optional<json::Map<DashboardDatasourceSpec>> datasources;
  json::Nullable<DashboardDisplay> display;
  json::ThreeState<std::string> duration;
  std::vector<DashboardLayout> layouts;
  json::Nullable<json::Map<DashboardPanel>> panels;
  std::optional<std::string> refresh_interval;
  std::vector<DashboardVariable> variables;
};
JSON_RECORD(DashboardSpec, datasources, display, duration, layouts, panels,
            (refresh_interval, "refreshInterval"), variables);

struct DashboardProjectMetadataRead {
  std::optional<base::DateTime> created_at;
  std::optional<base::DateTime> layout_updated_at;
  std::string name;
  std::string project;
  std::optional<base::DateTime> updated_at;
  std::optional<int32_t> version;
};
JSON_RECORD(DashboardProjectMetadataRead, (created_at, "createdAt"),
            (layout_updated_at, "layoutUpdatedAt"), name, project, (updated_at, "updatedAt"),
            version);

struct DashboardDefinitionRead {
  json::Tag<"Dashboard"> kind = {};
  DashboardProjectMetadataRead metadata;
  DashboardSpec spec;
};
JSON_RECORD(DashboardDefinitionRead, kind, metadata, spec);

struct Dashboard {
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  std::string dashboard_name;
  std::string dashboard_slug;
  DashboardDefinitionRead definition;
  base::Uuid id;
  base::Uuid project_id;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<std::string> updated_by_name;
  int32_t version;
};
JSON_RECORD(Dashboard, created_at, created_by_name, dashboard_name, dashboard_slug, definition, id,
            project_id, updated_at, updated_by_name, version);

struct DashboardSummary {
  base::DateTime created_at;
  json::Nullable<std::string> created_by_name;
  std::string dashboard_name;
  std::string dashboard_slug;
  base::Uuid id;
  base::Uuid project_id;
  json::Nullable<base::DateTime> updated_at;
  json::Nullable<std::string> updated_by_name;
  int32_t version;
};
JSON_RECORD(DashboardSummary, created_at, created_by_name, dashboard_name, dashboard_slug, id,
            project_id, updated_at, updated_by_name, version);

struct GetDashboardResponse {
  DashboardDefinitionRead dashboard;
};
JSON_RECORD(GetDashboardResponse, dashboard);

struct DashboardCreateSpec {
  std::optional<json::Map<DashboardDatasourceSpec>> datasources;
  json::Nullable<DashboardDisplay> display;
  json::ThreeState<std::string> duration;
  std::vector<DashboardLayout> layouts;
  json::Nullable<json::Map<DashboardPanel>> panels;
  std::optional<std::string> refresh_interval;
  std::optional<std::vector<DashboardVariable>> variables;
};
JSON_RECORD(DashboardCreateSpec, datasources, display, duration, layouts, panels,
            (refresh_interval, "refreshInterval"), variables);

struct DashboardMetadataCreate {
  std::string name;
  std::string project;
};
JSON_RECORD(DashboardMetadataCreate, name, project);

struct DashboardCreate {
  json::Tag<"Dashboard"> kind = {};
  DashboardMetadataCreate metadata;
  DashboardCreateSpec spec;
};
JSON_RECORD(DashboardCreate, kind, metadata, spec);

struct DashboardCreateRequest {
  DashboardCreate definition;
  std::string name;
  std::string slug;
};
JSON_RECORD(DashboardCreateRequest, definition, name, slug);

struct DashboardUpdateRequest {
  json::ThreeState<DashboardCreate> definition;
  json::ThreeState<std::string> name;
  json::ThreeState<int32_t> version;
};
JSON_RECORD(DashboardUpdateRequest, definition, name, version);

constexpr Operation<Nothing, std::vector<DashboardSummary>> list_dashboards{
    "GET", "/v1/projects/{}/dashboards/"};
constexpr Operation<DashboardCreateRequest, Dashboard> create_dashboard{
    "POST", "/v1/projects/{}/dashboards/"};
constexpr Operation<Nothing, GetDashboardResponse> get_dashboard{"GET",
                                                                 "/v1/projects/{}/dashboards/{}/"};
constexpr Operation<DashboardUpdateRequest, Dashboard> update_dashboard{
    "PUT", "/v1/projects/{}/dashboards/{}/"};
constexpr Operation<Nothing, Nothing> delete_dashboard{"DELETE", "/v1/projects/{}/dashboards/{}/"};

} // namespace corvane::platform
