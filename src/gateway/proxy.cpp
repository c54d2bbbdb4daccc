#include "gateway/proxy.h"

#include "auth/access_token.h"
#include "base/digest.h"
#include "base/random.h"
#include "config/http_clients.h"
#include "core/output.h"
#include "gateway/proxy_request.h"
#include "gateway/token_exchange.h"
#include "gateway/url.h"
#include "project/current_project.h"

#include <cerrno>

namespace corvane::gateway {

namespace {

constexpr size_t local_token_bytes = 32;

config::TokenStore sign_in_for(const project::CurrentProject& project,
                               const config::TargetOptions& options) {
  const config::PlatformTarget target = config::resolve_platform_target(options);
  if (target.credential) {
    throw base::Error("`corvane --beta agent proxy` requires browser OAuth; unset "
                      "CORVANE_API_KEY/CORVANE_TOKEN and run `corvane auth`");
  }
  if (target.origin.base_url != project.api.origin()) {
    throw base::Error("the active OAuth target does not match the current project");
  }
  return config::TokenStore::for_sign_in(target.origin.base_url, target.organization);
}

std::string new_local_token() {
  return base::with_context("operating-system randomness is unavailable",
                            [] { return base::to_hex(base::random_bytes(local_token_bytes)); });
}

// Every client reaches a loopback host without the environment's proxies (http/transfer.cpp), and
// the forwarding one is no exception. That takes all of 127.0.0.0/8, not only the three hosts that
// a plain-HTTP Gateway URL may have (url.cpp), since an HTTPS one may name any address there.
// Through a proxy, such an address would be one of the proxy's own machine, which would get the
// Gateway token meant for ours; and with one rule for every request there is nothing to tell apart.
// The direct builder differs only in how its failure reads.
http::Client forwarding_client(const base::Url& gateway_url) {
  return gateway_url.has_loopback_host() ? config::direct_streaming_http_client()
                                         : config::streaming_http_client();
}

std::shared_ptr<GatewayProxyState> prepare_state(const ProxyOptions& options) {
  const auto project = project::resolve_current_project(options.data_dir, options.target);
  const config::TokenStore sign_in = sign_in_for(project, options.target);
  const std::string& origin = project.api.origin();
  const base::Url gateway_url = gateway_proxy_url(origin, options.gateway_url);
  const TokenExchangeRequest exchange = token_exchange_request_for(
      gateway_url, origin, project.listing.organization_name, project.listing.project_name);

  const GatewayTokenCache::Renewal renew = [origin, sign_in, exchange] {
    return exchange_for_gateway_token(origin, auth::locked_access_token(sign_in), exchange);
  };
  http::Client client = forwarding_client(gateway_url);
  return std::make_shared<GatewayProxyState>(gateway_url, new_local_token(), std::move(client),
                                             renew);
}

http::Listener bind_loopback(uint16_t port) {
  try {
    return http::Listener(port);
  } catch (const base::SystemError& error) {
    if (port != default_proxy_port || error.number() != EADDRINUSE) {
      throw base::SystemError(error.number(), "failed to bind the requested loopback port");
    }
  }
  return base::with_context("failed to bind an available loopback port",
                            [] { return http::Listener(0); });
}

} // namespace

std::string GatewayProxyHandle::base_url() const {
  return fmt::format("http://127.0.0.1:{}", server.port());
}

GatewayProxyHandle start_gateway_proxy(const ProxyOptions& options) {
  const std::shared_ptr<GatewayProxyState> state = prepare_state(options);
  const auto handler = [state](http::IncomingRequest& request) {
    return handle_gateway_proxy_request(*state, request);
  };
  const auto screen = [state](const http::IncomingRequest& request) {
    return refusal_without_token(*state, request);
  };
  return {state->local_token, http::Server(bind_loopback(options.port), handler, {}, screen)};
}

void stop_gateway_proxy(GatewayProxyHandle& proxy, base::Duration timeout) {
  if (!proxy.server.stop(base::Deadline::after(timeout)))
    throw base::Error("Gateway proxy shutdown timed out");
}

void cleanup_gateway_proxy(GatewayProxyHandle& proxy) {
  try {
    stop_gateway_proxy(proxy);
  } catch (const base::Error& error) {
    core::print_notice(
        fmt::format("Warning: Corvane Gateway proxy cleanup failed: {}", error.message()));
  }
}

} // namespace corvane::gateway
