#include "platform/records/variables.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

args::Command api_variables_command() {
  constexpr auto name = identifier("NAME", "Variable name returned by `api variables config`");
  constexpr auto existing_name = identifier("NAME", "Existing variable name");
  return {
      .name = "variables",
      .about = "Work with project variables",
      .after_help = "Run `corvane --beta api variables 00000000-0000-0000-0000-000000000000 "
                    "config` to inspect the current variables.",
      .arguments = {project_id_argument},
      .subcommands = args::commands(
          expose(platform::get_variables_config, {"config", "Get the project variables config"}),
          expose(platform::create_variable, {"create", "Create a variable from JSON"}),
          expose(platform::get_variable, {"get", "Get one variable by name", {name}}),
          expose(platform::update_variable,
                 {"update", "Update a variable from JSON", {existing_name}})),
  };
}

} // namespace corvane::commands
