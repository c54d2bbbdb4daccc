#include "platform/records/dashboards.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

args::Command api_dashboards_command() {
  constexpr auto id = identifier("DASHBOARD_ID", "Dashboard ID returned by `api dashboards list`");
  return {
      .name = "dashboards",
      .about = "Work with dashboards",
      .after_help =
          "Start with `corvane --beta api dashboards 00000000-0000-0000-0000-000000000000 list`.",
      .arguments = {project_id_argument},
      .subcommands = args::commands(
          expose(platform::list_dashboards, {"list", "List dashboards"}),
          expose(platform::create_dashboard, {"create", "Create a dashboard from JSON"}),
          expose(platform::get_dashboard, {"get", "Get one dashboard", {id}}),
          expose(platform::update_dashboard, {"update", "Update a dashboard from JSON", {id}}),
          expose(platform::delete_dashboard, {"delete", "Delete a dashboard", {id}})),
  };
}

} // namespace corvane::commands
