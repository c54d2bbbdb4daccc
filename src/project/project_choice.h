#pragma once

// The project that `init` connects, listed or new, and its write token. `organization` is that of
// the credential, when it is known. Failures are `Error`s.

#include "project/platform_api.h"

namespace corvane::project {

using KnownOrganization = std::optional<std::string>;

struct ProjectWithToken {
  ProjectListingEntry entry;
  std::string token;
};

/// Projects of one organization, whose names are all valid.
std::vector<ProjectListingEntry> list_candidate_projects(const PlatformApiContext& api,
                                                         const KnownOrganization& organization);

/// The one candidate of that name.
ProjectListingEntry project_named(const std::vector<ProjectListingEntry>& candidates,
                                  std::string_view name);

ProjectWithToken create_new_project(const PlatformApiContext& api, const std::string& name,
                                    const KnownOrganization& organization);

ProjectWithToken create_token_for_existing_project(const PlatformApiContext& api,
                                                   const ProjectListingEntry& entry);

} // namespace corvane::project
