#include "platform/records/scim.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

namespace {

constexpr args::Argument filter_option{
    .name = "--filter", .value_name = "FILTER", .help = "SCIM filter"};

base::FormFields filter_query(const args::Matches& arguments) {
  if (const auto filter = arguments.value(filter_option)) return {{"filter", *filter}};
  return {};
}

args::Command users_command() {
  constexpr auto email = identifier("USER_EMAIL", "Email address of the provisioned user");
  return {
      .name = "users",
      .about = "Work with SCIM users",
      .after_help = "Start with `corvane --beta api scim users list`.",
      .arguments = {provider_name_option},
      .subcommands =
          args::commands(expose(platform::list_scim_users,
                                {"list", "List SCIM users", {filter_option}, filter_query}),
                         expose(platform::get_scim_user, {"get", "Get one SCIM user", {email}})),
  };
}

args::Command groups_command() {
  constexpr auto id = identifier("GROUP_ID", "SCIM group ID returned by `api scim groups list`");
  return {
      .name = "groups",
      .about = "Work with SCIM groups",
      .after_help = "Start with `corvane --beta api scim groups list`.",
      .arguments = {provider_name_option},
      .subcommands = args::commands(
          expose(platform::list_scim_groups,
                 {"list", "List SCIM groups", {filter_option}, filter_query}),
          expose(platform::get_scim_group, {"get", "Get one SCIM group", {id}}),
          expose(platform::update_scim_group, {"update", "Update one SCIM group from JSON", {id}})),
  };
}

} // namespace

args::Command api_scim_command() {
  return {
      .name = "scim",
      .about = "Work with SCIM endpoints",
      .after_help = "Browser sign-in cannot grant `organization:scim`. Set `CORVANE_API_KEY` with "
                    "that scope, then start with `corvane --beta api scim users list`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::organization_scim},
      .subcommands = args::commands(users_command(), groups_command()),
  };
}

} // namespace corvane::commands
