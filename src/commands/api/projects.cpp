#include "platform/records/projects.h"
#include "commands/api/endpoint.h"
#include "platform/records/tokens.h"

namespace corvane::commands {

namespace {

constexpr std::string_view about_creating_a_token = "Create a token. Omit --json to send null";

args::Command read_tokens_command() {
  constexpr auto id =
      identifier("TOKEN_ID", "Token ID returned by `api projects read-tokens list`");
  return {
      .name = "read-tokens",
      .about = "Work with read tokens",
      .after_help = "Start with `corvane --beta api projects read-tokens "
                    "00000000-0000-0000-0000-000000000000 list`.",
      .arguments = {project_id_argument},
      .subcommands = args::commands(
          expose(platform::list_read_tokens, {"list", "List tokens"}),
          expose(platform::create_read_token, {.name = "create",
                                               .about = about_creating_a_token,
                                               .one_time_secret = "read-token creation"}),
          expose(platform::rotate_read_token, {.name = "rotate",
                                               .about = "Rotate a token",
                                               .arguments = {id},
                                               .one_time_secret = "read-token rotation"}),
          expose(platform::expire_read_token, {"expire", "Expire a token immediately", {id}}),
          expose(platform::revoke_read_token, {"revoke", "Revoke a token", {id}})),
  };
}

args::Command write_tokens_command() {
  constexpr auto id =
      identifier("TOKEN_ID", "Token ID returned by `api projects write-tokens list`");
  const Endpoint rotate{
      .name = "rotate",
      .about = "Rotate a token. Omit --json to use the server's immediate-expiry default",
      .arguments = {id},
      .one_time_secret = "write-token rotation",
      .body_help = "Rotation JSON, '-' for stdin, or '@path' for a file",
  };
  return {
      .name = "write-tokens",
      .about = "Work with write tokens",
      .after_help = "Start with `corvane --beta api projects write-tokens "
                    "00000000-0000-0000-0000-000000000000 list`.",
      .arguments = {project_id_argument},
      .subcommands = args::commands(
          expose(platform::list_write_tokens, {"list", "List tokens"}),
          expose(platform::create_write_token, {.name = "create",
                                                .about = about_creating_a_token,
                                                .one_time_secret = "write-token creation"}),
          expose(platform::rotate_write_token, rotate),
          expose(platform::expire_write_token, {"expire", "Expire a token immediately", {id}}),
          expose(platform::revoke_write_token, {"revoke", "Revoke a token", {id}})),
  };
}

} // namespace

args::Command api_projects_command() {
  constexpr auto id = project_id_argument;
  const Endpoint deletion{
      .name = "delete",
      .about = "Delete a project after confirmation",
      .arguments = {id},
      .confirm_deleting = "project",
      .long_after_help = R"(Example:
  corvane --beta api projects delete 00000000-0000-0000-0000-000000000000 --yes

Without `--yes`, the CLI prompts before reading credentials or sending the delete request.)",
  };
  return {
      .name = "projects",
      .about = "Work with projects",
      .after_help = "Start with `corvane --beta api projects list`.",
      .subcommands = args::commands(
          expose(platform::list_projects, {"list", "List projects"}),
          expose(platform::create_project, {"create", "Create a project from JSON"}),
          expose(platform::get_project, {"get", "Get one project", {id}}),
          expose(platform::update_project, {"update", "Update a project from JSON", {id}}),
          expose(platform::delete_project, deletion), read_tokens_command(),
          write_tokens_command()),
  };
}

} // namespace corvane::commands
