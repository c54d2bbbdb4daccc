#include "base/interrupt.h"
#include "commands/agent/agent.h"
#include "commands/data_dir.h"
#include "config/gateway_key_store.h"
#include "gateway/launch.h"

namespace corvane::commands {

namespace {

constexpr std::array<args::Choice, 3> agent_choices{{
    {"codex", "OpenAI Codex CLI using its Responses-compatible provider path"},
    {"claude", "Anthropic Claude Code using its Messages-compatible provider path"},
    {"copilot", "GitHub Copilot CLI using its documented BYOK provider environment"},
}};

constexpr args::Argument agent_argument{
    .name = "AGENT",
    .help = "Coding agent to launch",
    .choices = agent_choices,
    .required = true,
};

constexpr args::Argument port_option{
    .name = "--port",
    .value_name = "PORT",
    .help = "Loopback port; falls back to an ephemeral port when the default is busy",
    .integer = args::IntegerRange{0, 65535},
    .default_value = "11465",
};

constexpr args::Argument model_option{
    .name = "--model",
    .value_name = "MODEL",
    .help = "Optional model override passed through the agent environment",
};

constexpr args::Argument agent_words{
    .name = "ARGUMENTS",
    .help = "Additional agent arguments; Claude's `--settings` is reserved for proxy routing",
    .path = true,
    .trailing = true,
    .after_double_dash = true,
};

constexpr args::Argument profile_option{
    .name = "--profile",
    .value_name = "PROFILE",
    .help = "Deterministic keychain profile containing the permanent project key",
    .required = true,
};

constexpr core::ErrorCode failure_code = "gateway_proxy_failed";

gateway::ProxyOptions proxy_options(const Context& context) {
  return {
      .data_dir = context.arguments.text(data_dir_option),
      .target = context.target,
      .gateway_url = context.arguments.value(gateway_url_option),
      .port = static_cast<uint16_t>(context.arguments.integer(port_option)),
  };
}

int launch(const Context& context) {
  if (!context.presentation.is_human()) {
    core::fail({ErrorCategory::application, "proxy_launch_machine_output_unsupported"},
               "proxy launch owns an interactive child process and requires human output");
  }
  const base::ExitStatus status = gateway::launch_through_proxy({
      .agent = context.arguments.choice<gateway::GatewayAgent>(agent_argument),
      .model = context.arguments.value(model_option),
      .arguments = context.arguments.values(agent_words),
      .proxy = proxy_options(context),
  });
  return status.code.value_or(1);
}

void serve(const Context& context) {
  gateway::GatewayProxyHandle proxy = gateway::start_gateway_proxy(proxy_options(context));
  base::raise_descriptor_limit();
  // Whoever reads the address may interrupt us in the next instant.
  base::with_context("failed to wait for Ctrl-C", base::catch_ctrl_c);
  core::print_result(context.presentation,
                     json::Object{{"base_url", proxy.base_url()}, {"token", proxy.local_token}},
                     fmt::format("Corvane Gateway proxy is listening on {0}.\n"
                                 "Codex/OpenAI base URL: {0}/proxy/openai\n"
                                 "Claude/Anthropic base URL: {0}/proxy/anthropic\n"
                                 "Use this temporary local credential:\n{1}",
                                 proxy.base_url(), proxy.local_token));
  base::with_context("failed to wait for Ctrl-C", base::wait_for_ctrl_c);
  gateway::stop_gateway_proxy(proxy);
}

void print_credential(const Context& context) {
  const auto record = config::GatewayKeyStore(context.arguments.text(profile_option)).read();
  if (!record) {
    core::fail({ErrorCategory::application, "gateway_key_missing"},
               "the configured Gateway key is missing; run `corvane --beta agent gateway` again");
  }
  try {
    core::write_stdout_line(record->token);
  } catch (const base::SystemError& error) {
    core::fail({ErrorCategory::application, "gateway_key_output_failed"},
               "could not write the Gateway credential: {}", error.chain());
  }
}

args::Command launch_command() {
  return {
      .name = "launch",
      .about = "Start a temporary proxy and launch a supported coding agent through it",
      .long_after_help =
          R"(GitHub Copilot's BYOK interface requires `--model`. The child receives a temporary local credential. Browser OAuth and the derived Gateway token remain in the proxy process.

Examples:
  corvane --beta agent proxy launch claude
  corvane --beta agent proxy launch codex -- exec "Explain this repository"
  corvane --beta agent proxy launch copilot --model gpt-5)",
      .arguments = {agent_argument, port_option, gateway_url_option, model_option, agent_words},
      .run = agent_action(failure_code, launch),
  };
}

args::Command serve_command() {
  return {
      .name = "serve",
      .about = "Serve a temporary authenticated loopback endpoint until interrupted",
      .long_after_help =
          R"(The command prints the local base URL and temporary credential, then serves until interrupted. Treat machine output as secret.

Examples:
  corvane --beta agent proxy serve
  corvane --beta --output json agent proxy serve --port 0)",
      .arguments = {port_option, gateway_url_option},
      .run = agent_action(failure_code, serve),
  };
}

args::Command credential_command() {
  return {
      .name = "credential",
      .about = "Print one OS-stored permanent Gateway key for an agent helper",
      .long_after_help =
          R"(Codex and Claude Code run this with the profile that `corvane --beta agent gateway` wrote into their settings. It prints the bare key, whatever the output format.)",
      // Its command line in the agents' settings carries no `--beta`, and must keep working.
      .beta = false,
      .arguments = {profile_option},
      .run = agent_action(failure_code, print_credential),
  };
}

} // namespace

args::Command agent_proxy_command() {
  return {
      .name = "proxy",
      .about = "Start a temporary AI Gateway session for a supported coding agent",
      .long_after_help =
          R"(The proxy needs a connected project and a browser sign-in. It changes no settings file and creates no key.

Examples:
  corvane --beta agent proxy launch claude
  corvane --beta agent proxy serve)",
      .arguments = {data_dir_option},
      .subcommands = args::commands(launch_command(), serve_command(), credential_command()),
  };
}

} // namespace corvane::commands
