#pragma once

// The groups of `agent`.

#include "commands/context.h"

namespace corvane::commands {

constexpr args::Argument gateway_url_option{
    .name = "--gateway-url",
    .value_name = "URL",
    .help = "Explicit Gateway resource URL for self-hosted or test deployments",
    .inherited = true,
};

/// As `action`, and a failure without a code gets the group's `code`.
template <class Body>
auto agent_action(core::CodeUnder<ErrorCategory::application> code, Body body) {
  return action([code, body](const Context& context) {
    return core::with_code(code, [&] { return body(context); });
  });
}

args::Command agent_claude_command();
args::Command agent_codex_command();
args::Command agent_gateway_command();
args::Command agent_proxy_command();

} // namespace corvane::commands
