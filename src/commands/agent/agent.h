#pragma once

// The groups of `agent`.

#include "args/command.h"

namespace corvane::commands {

constexpr args::Argument gateway_url_option{
    .name = "--gateway-url",
    .value_name = "URL",
    .help = "Explicit Gateway resource URL for self-hosted or test deployments",
    .inherited = true,
};

args::Command agent_proxy_command();

} // namespace corvane::commands
