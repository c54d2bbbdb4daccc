#include "project/credentials_file.h"

#include "base/directory.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/unicode.h"
#include "config/names.h"
#include "config/urls.h"
#include "core/errors.h"

namespace corvane::project {

namespace {

/// The platform's origin, once the project URL is known to lie on it.
std::string check_project_url_origin(const CredentialsFile& credentials, base::Url& project_url) {
  std::string api_origin = config::parse_base_url(credentials.corvane_api_url);
  project_url = base::with_context("invalid project URL in Corvane credentials",
                                   [&] { return base::Url::parse(credentials.project_url); });
  if (project_url.has_credentials()) {
    throw base::Error("project URL in Corvane credentials must not contain a username or password");
  }
  const std::string origin = config::parse_base_url(project_url.origin());
  if (origin == api_origin) return api_origin;
  throw base::Error("project URL origin {} does not match Corvane API origin {}", origin,
                    api_origin);
}

} // namespace

std::string credentials_file_path(const std::string& data_dir) {
  return base::join_path(data_dir, credentials_file_name);
}

std::optional<base::Descriptor> open_project_data_dir(const std::string& data_dir) {
  const std::string name = base::file_name(data_dir);
  if (name.empty()) {
    if (!base::is_absolute_path(data_dir))
      throw base::Error("project data directory must have a final path component");
    return base::with_context("failed to open project data directory " + data_dir,
                              [&] { return base::open_directory(data_dir); });
  }
  const auto parent = base::with_context("failed to open project data directory parent", [&] {
    return base::open_directory(base::parent_path(data_dir));
  });
  if (!parent) return std::nullopt;
  return base::with_context(
      fmt::format("failed to open project data directory {} without following links", data_dir),
      [&] { return base::open_directory_beneath(*parent, name); });
}

std::optional<std::string> open_project_file(const base::Descriptor& directory,
                                             const std::string& path, std::string_view label,
                                             size_t limit) {
  const std::string name = base::file_name(path);
  const auto status = base::with_context(fmt::format("failed to inspect {} {}", label, path),
                                         [&] { return base::inspect_beneath(directory, name); });
  if (!status) return std::nullopt;
  if (S_ISLNK(status->st_mode)) throw base::Error("refusing to use symlinked {} {}", label, path);
  if (!S_ISREG(status->st_mode))
    throw base::Error("refusing to use non-regular {} {}", label, path);
  return base::read_local_file_safely(directory, name, path, label, limit);
}

std::optional<CredentialsFile> read_credentials_file(const std::string& data_dir) {
  const auto directory = open_project_data_dir(data_dir);
  if (!directory) return std::nullopt;
  const std::string path = credentials_file_path(data_dir);
  const auto text =
      open_project_file(*directory, path, credentials_file_label, credentials_file_limit);
  if (!text) return std::nullopt;
  try {
    return json::parse<CredentialsFile>(*text);
  } catch (const json::ReadError& error) {
    base::Error failure(error.without_values());
    failure.add_context("failed to parse " + path);
    throw failure;
  }
}

CredentialsFile load_credentials_file(const std::string& data_dir) {
  if (auto credentials = read_credentials_file(data_dir)) return std::move(*credentials);
  throw base::Error("no {} found: run `corvane init` first to point this directory at a project",
                    credentials_file_path(data_dir));
}

LocalProjectTarget parse_project_url(const CredentialsFile& credentials) {
  base::Url url;
  std::string origin = check_project_url_origin(credentials, url);
  if (url.query || url.fragment)
    throw base::Error("project URL in Corvane credentials must not contain a query or fragment");
  const auto segments = base::split(std::string_view(url.path).substr(1), '/');
  if (segments.size() != 2)
    throw base::Error("project URL must end with exactly /organization/project");
  if (segments[1] != credentials.project_name) {
    throw base::Error("project URL name {} does not match credentials project name {}",
                      base::quoted(segments[1]), base::quoted(credentials.project_name));
  }
  config::validate_name("organization name", segments[0]);
  config::validate_project_name(segments[1]);
  return {std::move(origin), std::string(segments[0]), std::string(segments[1])};
}

std::optional<LocalProjectTarget> load_local_project_target(const std::string& data_dir) {
  return reading_current_project([&] {
    const auto credentials = read_credentials_file(data_dir);
    return credentials ? std::optional(parse_project_url(*credentials)) : std::nullopt;
  });
}

} // namespace corvane::project
