#include "gateway/url.h"

#include "base/error.h"
#include "base/text.h"
#include "config/region.h"

namespace corvane::gateway {

namespace {

std::string hosted_gateway_url(std::string_view platform_base_url) {
  const auto region = config::Region::from_hosted_base_url(platform_base_url);
  if (!region) throw base::Error("self-hosted Gateway proxying requires `--gateway-url`");
  return std::string(region->gateway_url);
}

/// Narrower than `Url::has_loopback_host`: of 127.0.0.0/8 it takes 127.0.0.1 alone. Plain HTTP to
/// the Gateway carries the agent's requests and a Gateway token, so it is left only to a Gateway
/// that runs beside us for development, at the addresses where such a server listens unless told
/// otherwise; any other loopback address is more likely a mistake, and HTTPS serves it. The proxy
/// still reaches every loopback Gateway without the environment's proxies (proxy.cpp). The
/// collector's repository rule takes the same hosts, for a reason of its own; the bare "::1" here
/// never comes out of the URL parser, which keeps the brackets.
bool is_loopback_host(const std::optional<std::string>& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

} // namespace

base::Url gateway_proxy_url(std::string_view platform_base_url,
                            const std::optional<std::string>& gateway_url) {
  const std::string text = gateway_url ? *gateway_url : hosted_gateway_url(platform_base_url);
  base::Url url =
      base::with_context("Gateway URL is invalid", [&] { return base::Url::parse(text); });
  const bool is_private =
      url.scheme == "https" || (url.scheme == "http" && is_loopback_host(url.host));
  if (!is_private || url.has_credentials() || url.query || url.fragment) {
    throw base::Error(
        "Gateway URL must be HTTPS or loopback HTTP without credentials, query, or fragment");
  }
  return url;
}

base::Url join_gateway_path(base::Url gateway_url, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  gateway_url.path = fmt::format("{}/{}", base::trim_trailing_bytes(gateway_url.path, "/"), path);
  return gateway_url;
}

} // namespace corvane::gateway
