#pragma once

#include "base/process.h"
#include "gateway/proxy.h"

namespace corvane::gateway {

/// The coding agents whose model provider can be pointed at the proxy.
enum class GatewayAgent { codex, claude, copilot };

struct LaunchOptions {
  GatewayAgent agent;
  std::optional<std::string> model;
  std::vector<std::string> arguments; ///< the user's own, for the agent
  ProxyOptions proxy;
};

/// Runs the agent in the foreground, behind a proxy that lasts as long as it does. Of our
/// environment the agent gets only what is known to hold no credential.
base::ExitStatus launch_through_proxy(const LaunchOptions& options);

} // namespace corvane::gateway
