#pragma once

// The life of the local Gateway proxy. Its clients hold a token that is worth nothing anywhere
// else, while the user's sign-in and the Gateway tokens derived from it stay in this process.

#include "config/target.h"
#include "http/server.h"

namespace corvane::gateway {

/// When another program has this port, a free one is taken in its place.
constexpr uint16_t default_proxy_port = 11465;

struct ProxyOptions {
  std::string data_dir;
  config::TargetOptions target;
  std::optional<std::string> gateway_url;
  uint16_t port = default_proxy_port;
};

/// A running proxy. Dropping it stops the proxy without waiting.
struct GatewayProxyHandle {
  std::string local_token;
  http::Server server;

  /// "http://127.0.0.1:11465".
  std::string base_url() const;
};

/// Needs a connected project and a browser sign-in. The Gateway is not contacted yet.
GatewayProxyHandle start_gateway_proxy(const ProxyOptions& options);

/// Throws `Error` when requests are still in flight after `timeout`.
void stop_gateway_proxy(GatewayProxyHandle& proxy,
                        base::Duration timeout = std::chrono::seconds(5));

/// The same, but a failure is only a warning.
void cleanup_gateway_proxy(GatewayProxyHandle& proxy);

} // namespace corvane::gateway
