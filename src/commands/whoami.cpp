#include "commands/mcp/mcp.h"

namespace corvane::commands {

args::Command whoami_command() {
  return {
      .name = "whoami",
      .about = "Show who you are signed in as",
      .long_after_help =
          R"(This looks at your saved sign-in only. `corvane mcp context` also knows `CORVANE_API_KEY`.

Examples:
  corvane whoami
  corvane --org acme whoami)",
      .run = action([](const Context& context) {
        report_login_context(context, mcp::Credentials::sign_in_only);
      }),
  };
}

} // namespace corvane::commands
