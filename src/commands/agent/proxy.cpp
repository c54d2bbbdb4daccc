#include "gateway/proxy.h"
#include "base/interrupt.h"
#include "commands/agent/agent.h"
#include "commands/data_dir.h"
#include "config/gateway_key_store.h"

namespace corvane::commands {

namespace {

constexpr args::Argument port_option{
    .name = "--port",
    .value_name = "PORT",
    .help = "Loopback port; falls back to an ephemeral port when the default is busy",
    .integer = args::IntegerRange{0, 65535},
    .default_value = "11465",
};

constexpr args::Argument profile_option{
    .name = "--profile",
    .value_name = "PROFILE",
    .help = "Deterministic keychain profile containing the permanent project key",
    .required = true,
};

constexpr std::string_view failure_code = "gateway_proxy_failed";

gateway::ProxyOptions proxy_options(const Context& context) {
  return {
      .data_dir = context.arguments.text(data_dir_option),
      .target = context.target,
      .gateway_url = context.arguments.value(gateway_url_option),
      .port = static_cast<uint16_t>(context.arguments.integer(port_option)),
  };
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
    core::fail(ErrorCategory::application, "gateway_key_missing",
               "the configured Gateway key is missing; run `corvane --beta agent gateway` again");
  }
  try {
    core::write_stdout_line(record->token);
  } catch (const base::SystemError& error) {
    core::fail(ErrorCategory::application, "gateway_key_output_failed",
               "could not write the Gateway credential: {}", error.chain());
  }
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
  corvane --beta agent proxy serve)",
      .arguments = {data_dir_option},
      .subcommands = args::commands(serve_command(), credential_command()),
  };
}

} // namespace corvane::commands
