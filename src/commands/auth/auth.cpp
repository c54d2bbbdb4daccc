#include "commands/auth/auth.h"

#include "commands/commands.h"

namespace corvane::commands {

args::Command auth_command() {
  return {
      .name = "auth",
      .about = "Sign in to Corvane, and manage your saved sign-ins",
      .subcommands = {auth_status_command(), auth_switch_command()},
  };
}

} // namespace corvane::commands
