#pragma once

#include "base/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::gateway {

/// `gateway_url` when it is given, else the hosted Gateway of the platform's region. Throws `Error`
/// unless it is HTTPS or loopback HTTP, without credentials, query or fragment.
base::Url gateway_proxy_url(std::string_view platform_base_url,
                            const std::optional<std::string>& gateway_url);

/// `path`, which is percent-encoded already, beneath the Gateway's own.
base::Url join_gateway_path(base::Url gateway_url, std::string_view path);

} // namespace corvane::gateway
