#include "project/current_project.h"

#include "mcp/identity.h"

#include <algorithm>

namespace corvane::project {

using core::ErrorCategory;

namespace {

constexpr ProjectLookupFailures current_project_lookup{
    .target_mismatch = {ErrorCategory::usage, "current_project_target_mismatch",
                        "the current project belongs to {}, but Platform authentication selected "
                        "{}; authenticate that origin or pass its --base-url"},
    .not_found = {ErrorCategory::application, "current_project_not_found",
                  "project {} is not visible to the active Platform credential"},
    .ambiguous = {ErrorCategory::server, "current_project_ambiguous",
                  "the Platform API returned multiple projects named {}"},
};

} // namespace

CurrentProject resolve_current_project(const std::string& data_dir,
                                       const config::TargetOptions& options) {
  const auto credentials = reading_current_project([&] { return load_credentials_file(data_dir); });
  const auto local = reading_current_project([&] { return parse_project_url(credentials); });
  mcp::check_environment_api_key(options);

  LocalProject found = find_local_project(local, options, current_project_lookup);
  return {std::move(found.api), std::move(found.listing), credentials_file_path(data_dir),
          credentials.project_url};
}

LocalProject find_local_project(const LocalProjectTarget& local,
                                const config::TargetOptions& options,
                                const ProjectLookupFailures& failures) {
  PlatformApiContext api = connect_platform_api(options);
  if (api.origin() != local.api_origin)
    core::fail(failures.target_mismatch, local.api_origin, api.origin());

  const std::vector<ProjectListingEntry> listing = list_platform_projects(api);
  const auto matches = [&](const ProjectListingEntry& entry) {
    return entry.organization_name == local.organization && entry.project_name == local.project;
  };
  const auto found = std::ranges::find_if(listing, matches);
  const std::string name = local.organization + "/" + local.project;
  if (found == listing.end()) core::fail(failures.not_found, name);
  if (std::any_of(found + 1, listing.end(), matches)) core::fail(failures.ambiguous, name);
  return {std::move(api), *found};
}

DefaultProject::DefaultProject(const std::string& data_dir, std::string_view origin,
                               const std::optional<std::string>& organization,
                               core::Failure<3> mismatch)
    : candidate_(load_local_project_target(data_dir)), mismatch_(mismatch) {
  if (!candidate_) return;
  if (candidate_->api_origin != origin ||
      (organization && organization != candidate_->organization))
    fail_mismatch();
}

std::optional<std::string>
DefaultProject::confirm(const std::function<std::string()>& organization) const {
  if (!candidate_) return std::nullopt;
  if (organization() != candidate_->organization) fail_mismatch();
  return candidate_->project;
}

void DefaultProject::fail_mismatch() const {
  core::fail(*mismatch_, candidate_->organization, candidate_->project, candidate_->api_origin);
}

} // namespace corvane::project
