#include "project/credentials_file.h"

#include "base/files.h"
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
  return credentials_file.path_in(data_dir);
}

CredentialsFile parse_credentials_file(std::string_view text, const std::string& data_dir) {
  try {
    return json::parse<CredentialsFile>(text);
  } catch (const json::ReadError& error) {
    base::Error failure(error.without_values());
    failure.add_context("failed to parse " + credentials_file_path(data_dir));
    throw failure;
  }
}

std::optional<CredentialsFile> read_credentials_file(const std::string& data_dir) {
  const auto directory = open_project_data_dir(data_dir);
  const auto text = directory ? open_project_file(*directory, credentials_file) : std::nullopt;
  if (!text) return std::nullopt;
  return parse_credentials_file(*text, data_dir);
}

CredentialsFile load_credentials_file(const std::string& data_dir) {
  if (auto credentials = read_credentials_file(data_dir)) return std::move(*credentials);
  throw base::Error("no {} found: run `corvane init` first to point this directory at a project",
                    credentials_file_path(data_dir));
}

void write_credentials_file(const std::string& data_dir, const CredentialsFile& credentials) {
  const DataDirectory directory = write_project_files(data_dir);
  const std::string path = credentials_file_path(data_dir);
  base::with_context("failed to write " + path, [&] {
    base::replace_file_beneath(directory.descriptor, path,
                               json::to_text(credentials, {.indented = true}) + '\n',
                               base::ReplacementMode::secret);
  });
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
