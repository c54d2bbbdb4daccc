#include "commands/init.h"

#include "commands/data_dir.h"
#include "mcp/identity.h"
#include "project/init.h"

namespace corvane::commands {

namespace {

using project::InitMode;

constexpr std::array<args::Choice, 4> permission_choices{{
    {"send", "Send OpenTelemetry data (`project:write_otlp`)"},
    {"query", "Query OpenTelemetry data (`project:read_otlp`)"},
    {"gateway", "Use the AI gateway (`project:gateway_proxy`)"},
    {"variables", "Use prompts and managed variables (`project:read_variables`)"},
}};

constexpr args::Argument permission_option{
    .name = "--permission",
    .value_name = "PERMISSIONS",
    .help = "Project-file permission; only `send` is valid here",
    .choices = permission_choices,
    .repeatable = true,
    .inherited = true,
};

constexpr args::Argument name_option{
    .name = "--name",
    .value_name = "NAME",
    .help = "Project name: lowercase letters, digits and hyphens, 2-50 characters",
};

constexpr args::Argument destination_option = [] {
  args::Argument option = data_dir_option;
  option.help = "Directory where the project file will be written";
  return option;
}();

project::CurrentProject initialize(const Context& context, std::optional<InitMode> mode) {
  const project::InitArgs args{
      .mode = mode,
      .name = context.arguments.value(name_option),
      .data_dir = context.arguments.text(destination_option),
      .permissions = context.arguments.choices<project::TokenPermission>(permission_option),
  };
  project::check_init_arguments(args, context.consent.no_input);

  project::InitContext init_context{.target = context.target,
                                    .no_input = context.consent.no_input,
                                    .human_output = context.presentation.is_human()};
  if (context.target.organization) {
    init_context.credential_organization = mcp::organization_of_credential(context.target);
  }
  return project::initialize_project(args, init_context);
}

auto init_action(std::optional<InitMode> mode) {
  return action([mode](const Context& context) {
    report_initialization(context, [&] { return initialize(context, mode); });
  });
}

} // namespace

void report_initialization(const Context& context,
                           const std::function<project::CurrentProject()>& initialize) {
  const project::CurrentProject current =
      core::with_code({ErrorCategory::application, "initialization_failed"}, initialize);
  if (context.presentation.is_human()) return;
  core::print_success_envelope(json::Object{
      {"organization", current.listing.organization_name},
      {"project", current.listing.project_name},
      {"credentials_path", current.credentials_path},
      {"project_url", current.project_url},
  });
}

args::Command init_command() {
  const args::Command create{
      .name = "new",
      .about = "Create a project, and connect this directory to it",
      .long_after_help = R"(Examples:
  corvane init new
  corvane --no-input init new --name checkout --permission send)",
      .arguments = {name_option},
      .run = init_action(InitMode::create_new),
  };
  const args::Command use{
      .name = "use",
      .about = "Connect this directory to an existing project",
      .long_after_help = R"(Examples:
  corvane init use
  corvane --no-input init use --name checkout --permission send)",
      .arguments = {name_option},
      .run = init_action(InitMode::use_existing),
  };
  return {
      .name = "init",
      .about = "Connect this directory to a project",
      .long_after_help =
          R"(This creates a write token, and saves it where the SDKs look: in `.corvane/corvane_credentials.json`, which only you can read and Git ignores. With `--no-input`, give `new` or `use`, `--name` and `--permission send`.

Examples:
  corvane init
  corvane init use --name checkout
  corvane --no-input init new --name checkout --permission send)",
      .arguments = {destination_option, permission_option},
      .subcommands = args::commands(create, use),
      .run = init_action(std::nullopt),
  };
}

} // namespace corvane::commands
