#include "commands/data_dir.h"
#include "commands/one_time_secret.h"

namespace corvane::commands {

namespace {

using CreateToken = decltype(&project::create_project_read_token);

args::Command token_kind_command(args::Command command, const core::SecretKind& kind,
                                 CreateToken create) {
  return one_time_secret_command(std::move(command), kind,
                                 [create](const Context& context, const core::SecretKind& shown) {
                                   const project::CurrentProject current = current_project(context);
                                   core::create_and_write_secret(shown, [&] {
                                     return create(current.api, current.listing.id).token;
                                   });
                                 });
}

} // namespace

args::Command token_command() {
  const args::Command read = token_kind_command(
      {
          .name = "read",
          .about = "Create a token that queries this directory's project",
          .long_after_help = R"(Examples:
  corvane token read
  corvane token read --data-dir services/checkout/.corvane)",
      },
      project::read_token_kind, project::create_project_read_token);
  const args::Command write = token_kind_command(
      {
          .name = "write",
          .about = "Create a token that sends telemetry to this directory's project",
          .long_after_help = R"~(Examples:
  corvane token write
  CORVANE_TOKEN="$(corvane token write)" python app.py)~",
      },
      project::write_token_kind, project::create_project_write_token);
  return {
      .name = "token",
      .about = "Create a read or write token for this directory's project",
      .long_after_help =
          R"(Each run creates a new token, which does not expire. It is printed once, bare, whatever `--output` says.

Examples:
  corvane token read
  corvane token write)",
      .arguments = {data_dir_option},
      .subcommands = args::commands(read, write),
  };
}

} // namespace corvane::commands
