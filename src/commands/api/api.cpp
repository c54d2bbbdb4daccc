#include "args/command.h"

namespace corvane::commands {

// The groups of `api`, each defined in the file of its name. `api_command` is the one list of
// them, so they are declared here and in no header.
args::Command api_alerts_command();
args::Command api_audit_logs_command();
args::Command api_billing_command();
args::Command api_channels_command();
args::Command api_dashboards_command();
args::Command api_group_mappings_command();
args::Command api_organizations_command();
args::Command api_projects_command();
args::Command api_scim_command();
args::Command api_variables_command();

args::Command api_command() {
  return {
      .name = "api",
      .about = "Use the documented Corvane API (beta)",
      .after_help = "Start with `corvane --beta api projects list`. Run `corvane help api` for "
                    "safe input examples.",
      .long_after_help = R"(Examples:
  corvane --beta api projects list
  corvane --beta api projects create --json @project.json
  corvane --beta api variables 00000000-0000-0000-0000-000000000000 config

For scripts and coding agents:
  corvane --beta --org acme --no-input --output json api projects list
  corvane --beta --org acme --no-input --output json api projects create --json @project.json

This beta command is the advanced, typed API surface. Prefer `corvane project`, `corvane token`,
and the guided `corvane mcp` commands when they cover the task. Request bodies accept inline
JSON, `@path` for a file, or `-` for standard input. Use list commands to find resource IDs.
Administrative groups require `CORVANE_API_KEY`; inspect the group help for its exact scope.)",
      .beta = true,
      .subcommands =
          args::commands(api_alerts_command(), api_audit_logs_command(), api_billing_command(),
                         api_channels_command(), api_dashboards_command(),
                         api_group_mappings_command(), api_organizations_command(),
                         api_projects_command(), api_scim_command(), api_variables_command()),
  };
}

} // namespace corvane::commands
