#pragma once

// The file from which the SDKs, and our own commands, learn a directory's project. Failures are
// `Error`s.

#include "core/errors.h"
#include "project/data_directory.h"
#include "json/record.h"

namespace corvane::project {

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

/// `data_dir` is for messages only, which never quote the file.
CredentialsFile parse_credentials_file(std::string_view text, const std::string& data_dir);

/// None when the directory or the file does not exist.
std::optional<CredentialsFile> read_credentials_file(const std::string& data_dir);

/// The same, but a missing file is a failure.
CredentialsFile load_credentials_file(const std::string& data_dir);

/// Prepares the directory, and replaces the file by one that only its owner can read.
void write_credentials_file(const std::string& data_dir, const CredentialsFile& credentials);

/// Checks that the file's URLs and names agree with each other.
LocalProjectTarget parse_project_url(const CredentialsFile& credentials);

/// None when there is no credentials file. Fails with `current_project_invalid`.
std::optional<LocalProjectTarget> load_local_project_target(const std::string& data_dir);

/// Runs `action`; an `Error` from it becomes `current_project_invalid`.
template <class Action> decltype(auto) reading_current_project(Action&& action) {
  return core::with_outer_message({core::ErrorCategory::usage, "current_project_invalid"},
                                  std::forward<Action>(action));
}

} // namespace corvane::project
