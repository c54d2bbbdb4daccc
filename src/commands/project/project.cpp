#include "commands/project/project.h"

#include "commands/commands.h"
#include "commands/context.h"
#include "commands/data_dir.h"

namespace corvane::commands {

args::Command project_command() {
  return {
      .name = "project",
      .about = "Show, open or disconnect this directory's project",
      .long_after_help = R"(`corvane init` connects a directory to a project.

Examples:
  corvane project current
  corvane project open
  corvane project clean --dry-run)",
      .arguments = {data_dir_option},
      .subcommands = {project_clean_command()},
  };
}

} // namespace corvane::commands
