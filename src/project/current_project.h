#pragma once

// A directory's project, as the platform confirms it. Failures carry codes, and nothing is written.

#include "project/platform_api.h"

namespace corvane::project {

struct CurrentProject {
  PlatformApiContext api;
  ProjectListingEntry listing;
  std::string credentials_path;
  std::string project_url;
};

/// The credentials file only names the project. It never chooses where a credential is sent, so one
/// that came with a cloned repository cannot draw it to another server.
CurrentProject resolve_current_project(const std::string& data_dir,
                                       const config::TargetOptions& options);

/// The one entry with these names.
ProjectListingEntry find_listed_project(const std::vector<ProjectListingEntry>& listing,
                                        std::string_view organization, std::string_view project);

} // namespace corvane::project
