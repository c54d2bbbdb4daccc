#include "platform/records/alerts.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

args::Command api_alerts_command() {
  constexpr args::Argument project{
      .name = "PROJECT_ID",
      .help = "Project ID returned by `api projects list`; defaults to the initialized project"};
  constexpr auto id = identifier("ALERT_ID", "Alert ID returned by `api alerts list`");
  return {
      .name = "alerts",
      .about = "Work with alerts",
      .after_help = "Start with `corvane --beta api alerts list` in an initialized project, or "
                    "pass a project ID explicitly: `corvane --beta api alerts "
                    "00000000-0000-0000-0000-000000000000 list`.",
      // Only alerts: its PROJECT_ID is the one that may be left out, so that `api alerts list`
      // works in an initialized project. Dashboards, variables and the token groups require theirs,
      // and the parser refuses them without it, initialized project or not. Even here `.corvane/`
      // only names the project: its id comes from the platform's listing, under this command's
      // credential, and only when the file's origin is the one that the options chose.
      .annotation = ApiGroup{.defaults_to_directory_project = true},
      .arguments = {project},
      .subcommands = args::commands(
          expose(platform::list_alerts, {"list", "List alerts"}),
          expose(platform::create_alert, {"create", "Create an alert from JSON"}),
          expose(platform::get_alert, {"get", "Get one alert", {id}}),
          expose(platform::update_alert, {"update", "Update an alert from JSON", {id}}),
          expose(platform::delete_alert, {"delete", "Delete an alert", {id}})),
  };
}

} // namespace corvane::commands
