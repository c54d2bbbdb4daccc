#include "platform/records/organizations.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

args::Command api_organizations_command() {
  constexpr auto id =
      identifier("ORGANIZATION_ID", "Organization ID returned by `api organizations list`");
  const Endpoint deletion{
      .name = "delete",
      .about = "Delete an organization after confirmation",
      .arguments = {id},
      .confirm_deleting = "organization",
      .long_after_help = R"(Example:
  corvane --beta api organizations delete 00000000-0000-0000-0000-000000000000 --yes

Without `--yes`, the CLI prompts before reading credentials or sending the delete request.)",
  };
  return {
      .name = "organizations",
      .about = "Work with organizations",
      .after_help =
          "Instance administrators only. Set `CORVANE_API_KEY` with `organization:admin`, then "
          "start with `corvane --beta api organizations list`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::organization_admin},
      .subcommands = args::commands(
          expose(platform::list_organizations, {"list", "List organizations"}),
          expose(platform::create_organization, {"create", "Create an organization from JSON"}),
          expose(platform::get_organization, {"get", "Get one organization", {id}}),
          expose(platform::update_organization,
                 {"update", "Update an organization from JSON", {id}}),
          expose(platform::delete_organization, deletion)),
  };
}

} // namespace corvane::commands
