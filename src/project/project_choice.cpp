#include "project/project_choice.h"

#include "base/text.h"
#include "base/unicode.h"
#include "config/names.h"

#include <algorithm>

namespace corvane::project {

namespace {

using base::Error;
using core::ErrorCategory;

/// The names become the path of the project's URL, and have to pass when the file is read again.
void validate_names(const ProjectListingEntry& entry) {
  config::validate_name("organization name", entry.organization_name);
  config::validate_project_name(entry.project_name);
}

ProjectListingEntry request_project(const PlatformApiContext& api, const std::string& name,
                                    const KnownOrganization& organization) {
  try {
    return create_platform_project(api, name);
  } catch (const Error& error) {
    core::throw_unconfirmed_change_error(
        fmt::format("creation of project {} may have succeeded, but the response was not "
                    "confirmed; inspect existing projects and use the project before retrying "
                    "creation",
                    organization ? *organization + "/" + name : base::quoted(name)),
        error);
  }
}

void check_created_project(const ProjectListingEntry& created, std::string_view name,
                           const KnownOrganization& organization) {
  constexpr std::string_view advice =
      "inspect existing projects and resolve the mismatch before retrying";
  if (created.project_name != name) {
    core::fail({ErrorCategory::partial, "api_project_binding_mismatch"},
               "project creation succeeded, but the response did not match the requested name; {}",
               advice);
  }
  try {
    validate_names(created);
  } catch (const Error& error) {
    core::fail(
        {ErrorCategory::partial, "project_created_response_invalid"},
        "project creation succeeded, but its returned identity could not be accepted: {}; {}",
        error.message(), advice);
  }
  if (organization && created.organization_name != *organization) {
    throw Error("the Platform API created a project in {}, but OAuth reported {}; no local "
                "credentials were written",
                base::quoted(created.organization_name), base::quoted(*organization));
  }
}

} // namespace

std::vector<ProjectListingEntry> list_candidate_projects(const PlatformApiContext& api,
                                                         const KnownOrganization& organization) {
  std::vector<ProjectListingEntry> listing = list_platform_projects(api);
  std::erase_if(listing, [&](const ProjectListingEntry& entry) {
    return organization && entry.organization_name != *organization;
  });
  std::ranges::for_each(listing, validate_names);
  for (const ProjectListingEntry& entry : listing) {
    if (entry.organization_name == listing.front().organization_name) continue;
    throw Error("the public Platform API returned projects from multiple organizations");
  }
  return listing;
}

ProjectListingEntry project_named(const std::vector<ProjectListingEntry>& candidates,
                                  std::string_view name) {
  constexpr auto name_of = &ProjectListingEntry::project_name;
  const auto count = std::ranges::count(candidates, name, name_of);
  if (count == 1) return *std::ranges::find(candidates, name, name_of);
  if (count > 1) {
    throw Error("the Platform API returned multiple projects named {}; no credential was created",
                base::quoted(name));
  }
  std::vector<std::string_view> names(candidates.size());
  std::ranges::transform(candidates, names.begin(), name_of);
  throw Error("no project named {} found; available projects: {}", base::quoted(name),
              base::join(names, ", "));
}

ProjectWithToken create_new_project(const PlatformApiContext& api, const std::string& name,
                                    const KnownOrganization& organization) {
  const ProjectListingEntry created = request_project(api, name, organization);
  check_created_project(created, name, organization);
  try {
    return {created, create_project_write_token(api, created.id).token};
  } catch (const Error& error) {
    core::fail({ErrorCategory::partial, "project_created_token_failed"},
               "project {} was created, but its SDK write token was not confirmed: {}; inspect the "
               "existing project and its write tokens before retrying, and use that project "
               "instead of creating it again",
               created.full_name(), error.message());
  }
}

ProjectWithToken create_token_for_existing_project(const PlatformApiContext& api,
                                                   const ProjectListingEntry& entry) {
  try {
    return {entry, create_project_write_token(api, entry.id).token};
  } catch (const Error& error) {
    core::throw_unconfirmed_change_error(
        fmt::format("SDK write-token creation for {} may have succeeded, but the response was not "
                    "confirmed; inspect and revoke unused write tokens in Corvane before retrying",
                    entry.full_name()),
        error);
  }
}

} // namespace corvane::project
