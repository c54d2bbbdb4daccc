#include "project/platform_api.h"

#include "platform/created_credential.h"
#include "platform/records/projects.h"
#include "platform/records/tokens.h"

namespace corvane::project {

namespace {

template <class Project> ProjectListingEntry entry_of(const Project& project) {
  return {project.id.to_string(), project.organization_name, project.project_name,
          project.description};
}

template <class Input, class Answer>
CreatedToken create_token(const PlatformApiContext& api,
                          const platform::Operation<std::optional<Input>, Answer>& operation,
                          const core::SecretKind& kind, const std::string& project_id) {
  const Answer answer = platform::call(api.configuration, operation, {{project_id}}, Input());
  platform::check_created_credential_project(kind.label, project_id, answer.project_id);
  platform::check_created_token_value(kind.label, answer.token);
  return {answer.id.to_string(), answer.token};
}

} // namespace

std::vector<ProjectListingEntry> list_platform_projects(const PlatformApiContext& api) {
  std::vector<ProjectListingEntry> listing;
  for (const auto& project : platform::call(api.configuration, platform::list_projects)) {
    listing.push_back(entry_of(project));
  }
  return listing;
}

ProjectListingEntry create_platform_project(const PlatformApiContext& api,
                                            const std::string& name) {
  return entry_of(platform::call(api.configuration, platform::create_project, {},
                                 {.description = {}, .project_name = name, .visibility = {}}));
}

CreatedToken create_project_read_token(const PlatformApiContext& api,
                                       const std::string& project_id) {
  return create_token(api, platform::create_read_token, read_token_kind, project_id);
}

CreatedToken create_project_write_token(const PlatformApiContext& api,
                                        const std::string& project_id) {
  return create_token(api, platform::create_write_token, write_token_kind, project_id);
}

bool is_active_project_write_token(const PlatformApiContext& api, const std::string& project_id,
                                   std::string_view token_id) {
  const auto tokens =
      platform::call(api.configuration, platform::list_write_tokens, {{project_id}});
  return std::ranges::any_of(tokens, [&](const platform::WriteTokenRead& token) {
    return token.active && token.id.to_string() == token_id &&
           token.project_id.to_string() == project_id;
  });
}

} // namespace corvane::project
