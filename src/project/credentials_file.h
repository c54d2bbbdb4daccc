#pragma once

// The data directory that connects a working directory to a project. Failures are `Error`s.

#include "base/descriptor.h"
#include "core/errors.h"
#include "json/record.h"

namespace corvane::project {

constexpr const char* default_data_dir = ".corvane";
constexpr const char* credentials_file_name = "corvane_credentials.json";
constexpr std::string_view credentials_file_label = "project credential file";
constexpr size_t credentials_file_limit = 65'536;

struct CredentialsFile {
  std::string token;
  std::string project_name;
  std::string project_url;
  std::string corvane_api_url;
};
JSON_RECORD(CredentialsFile, token, project_name, project_url, corvane_api_url);

/// The project that a credentials file names. It holds no secret.
struct LocalProjectTarget {
  std::string api_origin;
  std::string organization;
  std::string project;
};

std::string credentials_file_path(const std::string& data_dir);

/// None when the directory does not exist. A symbolic link is refused.
std::optional<base::Descriptor> open_project_data_dir(const std::string& data_dir);

/// The bytes of the regular file at `path`, which lies in `directory`; none when there is none.
std::optional<std::string> open_project_file(const base::Descriptor& directory,
                                             const std::string& path, std::string_view label,
                                             size_t limit);

std::optional<CredentialsFile> read_credentials_file(const std::string& data_dir);

/// The same, but a missing file is a failure.
CredentialsFile load_credentials_file(const std::string& data_dir);

/// Checks that the file's URLs and names agree with each other.
LocalProjectTarget parse_project_url(const CredentialsFile& credentials);

/// None when there is no credentials file. Fails with `current_project_invalid`.
std::optional<LocalProjectTarget> load_local_project_target(const std::string& data_dir);

/// Runs `action`; an `Error` from it becomes `current_project_invalid`.
template <class Action> decltype(auto) reading_current_project(Action&& action) {
  return core::with_outer_message(core::ErrorCategory::usage, "current_project_invalid",
                                  std::forward<Action>(action));
}

} // namespace corvane::project
