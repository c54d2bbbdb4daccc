#include "commands/data_dir.h"
#include "commands/one_time_secret.h"
#include "project/api_keys.h"

namespace corvane::commands {

namespace {

constexpr args::Argument permission_words{
    .name = "PERMISSION",
    .help = "`write`, `query` (or `read`), `gateway`, `variables`, or a scope such as "
            "`project:read_otlp`",
    .required = true,
    .repeatable = true,
};

constexpr args::Argument name_option{
    .name = "--name",
    .value_name = "NAME",
    .help = "Name shown for the key in Corvane",
    .default_value = "corvane-cli",
};

void create_api_key(const Context& context, const core::SecretKind& kind) {
  const auto scopes = project::expand_permission_words(context.arguments.values(permission_words));
  const project::CurrentProject current = current_project(context);
  const std::string& name = context.arguments.text(name_option);
  core::create_and_write_secret(kind, [&] {
    return project::create_project_api_key(current.api, current.listing.id, name, scopes).token;
  });
}

} // namespace

args::Command api_key_command() {
  return one_time_secret_command(
      {
          .name = "api-key",
          .about = "Create an API key for this directory's project",
          .long_after_help =
              R"(The key has only the permissions that you name. It is printed once, bare, whatever `--output` says.

Examples:
  corvane api-key query
  corvane api-key write variables --name staging)",
          .arguments = {permission_words, name_option, data_dir_option},
      },
      project::api_key_kind, create_api_key);
}

} // namespace corvane::commands
