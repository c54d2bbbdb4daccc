#pragma once

// A directory's project, as the platform confirms it. Failures carry codes, and nothing is written.

#include "project/credentials_file.h"
#include "project/platform_api.h"

#include <functional>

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

/// What a caller of `find_local_project` says for each way that it fails.
struct ProjectLookupFailures {
  /// Formatted with the project's origin, then the origin that the options chose.
  core::Failure<2, "target_mismatch"> target_mismatch;
  /// These two are formatted with "organization/project".
  core::Failure<1, "not_found"> not_found;
  core::Failure<1, "ambiguous"> ambiguous;
};

struct LocalProject {
  PlatformApiContext api;
  ProjectListingEntry listing;
};

/// Connects to the platform that `options` choose, which must be the one that `local` names, and
/// finds the one project there with its names.
LocalProject find_local_project(const LocalProjectTarget& local,
                                const config::TargetOptions& options,
                                const ProjectLookupFailures& failures);

/// This directory's project, as the default of a command that names none. It is taken only for a
/// login to its own origin and organization, since the file may have come with a cloned
/// repository: that is checked offline as far as the options go, and then against the
/// organization that the server gives the login.
class DefaultProject {
public:
  /// None: the command named its project.
  DefaultProject() = default;

  /// Reads the credentials file of `data_dir`, if there is one. `mismatch` is formatted with the
  /// file's organization, project and origin.
  DefaultProject(const std::string& data_dir, std::string_view origin,
                 const std::optional<std::string>& organization, core::Failure<3> mismatch);

  /// The project's name, if there is one, once the server has said the login's organization.
  /// `organization` costs a round trip, so it is asked only when there is a project to confirm.
  std::optional<std::string> confirm(const std::function<std::string()>& organization) const;

private:
  [[noreturn]] void fail_mismatch() const;

  std::optional<LocalProjectTarget> candidate_;
  std::optional<core::Failure<3>> mismatch_; ///< set with the candidate
};

} // namespace corvane::project
