#include "commands/auth/auth.h"

#include "mcp/identity.h"

namespace corvane::commands {

namespace {

constexpr std::string_view login_help =
    R"(You choose the organization on the consent page; `--org` insists on one. The session is kept in the OS credential store. Without a terminal, or with `--no-input`, the link to open is printed on standard error.

Examples:
  corvane auth
  corvane --region eu --org acme auth
  corvane --base-url https://corvane.internal.example --no-input auth)";

void log_in(const Context& context) {
  const auto [server, organization] = sign_in(context);
  core::print_result(context.presentation,
                     json::Object{{"organization", organization}, {"server", server}},
                     fmt::format("Signed in to {} on {}.", organization, server));
}

} // namespace

config::StoredOAuthProfile sign_in(const Context& context,
                                   std::optional<auth::SignupRequest> signup) {
  return auth::interactive_login({
      .entrypoint = signup ? config::AuthEntrypoint::signup : config::AuthEntrypoint::auth,
      .target = context.target,
      .signup = std::move(signup),
      .no_input = context.consent.no_input,
      .human_output = context.presentation.is_human(),
      .resolve_organization = mcp::organization_of_platform_token,
  });
}

args::Command auth_command() {
  const args::Command login{
      .name = "login",
      .about = "Sign in with your browser; the same as `corvane auth`",
      .long_after_help = login_help,
      .run = action(log_in),
  };
  return {
      .name = "auth",
      .about = "Sign in to Corvane, and manage your saved sign-ins",
      .long_after_help = login_help,
      .subcommands = args::commands(login, auth_status_command(), auth_switch_command(),
                                    auth_logout_command()),
      .run = login.run,
  };
}

} // namespace corvane::commands
