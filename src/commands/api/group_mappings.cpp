#include "platform/records/group_mappings.h"
#include "commands/api/endpoint.h"

namespace corvane::commands {

args::Command api_group_mappings_command() {
  return {
      .name = "group-mappings",
      .about = "Work with self-hosted group mappings",
      .after_help = "Self-hosted instance administrators only. Set `CORVANE_API_KEY` with "
                    "`instance:admin`, then run `corvane --beta api group-mappings get`.",
      .annotation = ApiGroup{.admin_scope = platform::ApiKeyScope::instance_admin},
      .subcommands = args::commands(
          expose(platform::get_group_mappings, {"get", "Get group mappings"}),
          expose(platform::update_group_mappings, {"update", "Replace group mappings from JSON"})),
  };
}

} // namespace corvane::commands
