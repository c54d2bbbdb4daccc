#include "commands/agent/agent.h"

namespace corvane::commands {

args::Command agent_command() {
  return {
      .name = "agent",
      .about = "Corvane integrations for coding agents",
      .long_after_help =
          R"(Telemetry and Gateway inference are independent: setting up one never changes the other.

Examples:
  corvane --beta agent claude configure
  corvane --beta agent codex configure
  corvane --beta agent gateway
  corvane --beta agent proxy launch claude)",
      .beta = true,
      .subcommands = args::commands(agent_claude_command(), agent_codex_command(),
                                    agent_gateway_command(), agent_proxy_command()),
  };
}

} // namespace corvane::commands
