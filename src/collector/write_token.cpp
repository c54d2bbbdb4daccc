#include "collector/write_token.h"

#include "collector/checks.h"
#include "core/one_time_secret.h"
#include "project/credentials_file.h"

namespace corvane::collector {

namespace {

using core::ErrorCategory;

std::string request_write_token(const CollectorProject& project) {
  try {
    return project::create_project_write_token(project.api, project.listing.id).token;
  } catch (const base::Error& error) {
    core::throw_uncertain_creation_error(project::write_token_kind, error);
  }
}

} // namespace

std::optional<std::string> find_saved_write_token(const CollectorProject& project) {
  try {
    const auto file = project::read_credentials_file(project::default_data_dir);
    if (!file || !is_bearer_token_text(file->token)) return std::nullopt;
    const project::LocalProjectTarget saved = project::parse_project_url(*file);
    const bool is_same_project = saved.api_origin == project.api.origin() &&
                                 saved.organization == project.listing.organization_name &&
                                 saved.project == project.listing.project_name;
    return is_same_project ? std::optional(file->token) : std::nullopt;
  } catch (const base::Error&) {
    return std::nullopt;
  }
}

std::string create_collector_write_token(const CollectorProject& project) {
  std::string token = core::with_code({ErrorCategory::application, "collector_write_token_failed"},
                                      [&] { return request_write_token(project); });
  if (is_bearer_token_text(token)) return token;
  core::fail({ErrorCategory::partial, "project_write_token_created_invalid"},
             "write token creation succeeded, but the token has characters the collector cannot "
             "use; inspect and revoke the unused write token in Corvane before retrying");
}

} // namespace corvane::collector
