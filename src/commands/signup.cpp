#include "commands/auth/auth.h"
#include "commands/init.h"
#include "config/names.h"
#include "project/init.h"

namespace corvane::commands {

namespace {

constexpr args::Argument project_option{
    .name = "--project",
    .value_name = "PROJECT",
    .help = "Name of the first project: lowercase letters, digits and hyphens, 2-50 characters",
};

auth::SignupRequest signup_request(const Context& context) {
  const auto project = context.arguments.value(project_option);
  if (!context.target.organization || !project) {
    core::fail({ErrorCategory::usage, "invalid_arguments"},
               "signup needs `--org` and `--project`, as in `corvane signup --org acme --project "
               "checkout`");
  }
  core::with_code({ErrorCategory::usage, "invalid_arguments"},
                  [&] { config::validate_project_name(*project); });
  return {*context.target.organization, *project};
}

void sign_up(const Context& context) {
  const auth::SignupRequest request = signup_request(context);
  const config::StoredOAuthProfile profile = sign_in(context, request);
  report_initialization(context, [&] {
    return project::initialize_after_signup(profile, request.project_name,
                                            context.presentation.is_human());
  });
}

} // namespace

args::Command signup_command() {
  return {
      .name = "signup",
      .about = "Create an account, an organization and a first project",
      .long_after_help =
          R"(You finish in your browser. Afterwards you are signed in, and this directory is connected to the project.

Examples:
  corvane signup --org acme --project checkout
  corvane --region eu signup --org acme --project checkout)",
      .arguments = {project_option},
      .run = action(sign_up),
  };
}

} // namespace corvane::commands
