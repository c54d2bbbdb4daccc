#include "project/current_project.h"

#include "mcp/identity.h"
#include "project/credentials_file.h"

#include <algorithm>

namespace corvane::project {

using core::ErrorCategory;

CurrentProject resolve_current_project(const std::string& data_dir,
                                       const config::TargetOptions& options) {
  const auto credentials = reading_current_project([&] { return load_credentials_file(data_dir); });
  const auto local = reading_current_project([&] { return parse_project_url(credentials); });
  mcp::check_environment_api_key(options);

  PlatformApiContext api = connect_platform_api(options);
  if (api.origin() != local.api_origin) {
    core::fail(ErrorCategory::usage, "current_project_target_mismatch",
               "the current project belongs to {}, but Platform authentication selected {}; "
               "authenticate that origin or pass its --base-url",
               local.api_origin, api.origin());
  }
  ProjectListingEntry listing =
      find_listed_project(list_platform_projects(api), local.organization, local.project);
  return {std::move(api), std::move(listing), credentials_file_path(data_dir),
          credentials.project_url};
}

ProjectListingEntry find_listed_project(const std::vector<ProjectListingEntry>& listing,
                                        std::string_view organization, std::string_view project) {
  const auto matches = [&](const ProjectListingEntry& entry) {
    return entry.organization_name == organization && entry.project_name == project;
  };
  const auto found = std::ranges::find_if(listing, matches);
  if (found == listing.end()) {
    core::fail(ErrorCategory::application, "current_project_not_found",
               "project {}/{} is not visible to the active Platform credential", organization,
               project);
  }
  if (std::any_of(found + 1, listing.end(), matches)) {
    core::fail(ErrorCategory::server, "current_project_ambiguous",
               "the Platform API returned multiple projects named {}/{}", organization, project);
  }
  return *found;
}

} // namespace corvane::project
