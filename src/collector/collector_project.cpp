#include "collector/collector_project.h"

#include "mcp/identity.h"
#include "project/credentials_file.h"
#include "project/current_project.h"

namespace corvane::collector {

namespace {

using core::ErrorCategory;

CollectorProject find_named_project(const std::string& name, const config::TargetOptions& target) {
  mcp::check_environment_api_key(target);
  project::PlatformApiContext api = project::connect_platform_api(target);
  auto rows = project::list_platform_projects(api);
  std::erase_if(rows, [&](const project::ProjectListingEntry& row) {
    return row.project_name != name ||
           (target.organization && row.organization_name != *target.organization);
  });
  if (rows.empty()) {
    core::fail({ErrorCategory::usage, "collector_project_not_found"},
               "project {} is not visible to your Corvane login; check the name, or choose its "
               "organization with --org",
               name);
  }
  if (rows.size() > 1) {
    core::fail({ErrorCategory::usage, "collector_project_ambiguous"},
               "more than one organization has a project named {}; choose one with --org", name);
  }
  return {std::move(api), std::move(rows.front())};
}

CollectorProject find_directory_project(const config::TargetOptions& target) {
  if (!project::load_local_project_target(project::default_data_dir)) {
    core::fail({ErrorCategory::usage, "collector_project_required"},
               "choose the Corvane project for this host: pass --project <name>, or run this from "
               "a directory connected with `corvane init`");
  }
  project::CurrentProject current =
      project::resolve_current_project(project::default_data_dir, target);
  return {std::move(current.api), std::move(current.listing)};
}

} // namespace

CollectorProject resolve_collector_project(const std::optional<std::string>& name,
                                           const config::TargetOptions& target) {
  return core::with_code({ErrorCategory::application, "collector_project_failed"}, [&] {
    return name ? find_named_project(*name, target) : find_directory_project(target);
  });
}

} // namespace corvane::collector
