#pragma once

// Every request goes through one of these clients. Making one contacts nothing, but loads libcurl
// the first time; when it cannot, each fails with an `http::ClientUnavailable` that names it.

#include "http/client.h"

#include <optional>
#include <string>

namespace corvane::config {

constexpr base::Duration default_request_timeout = std::chrono::seconds(30);

/// 30 seconds for each read, and `timeout` for the whole request.
http::Client http_client_with_timeout(base::Duration timeout = default_request_timeout);

/// The same with 30 seconds for the whole request, for a loopback origin, which every client
/// reaches without a proxy; only its failure says so.
http::Client direct_http_client();

/// No time limit once connected, and no idle connections.
http::Client streaming_http_client();

/// The same for a loopback origin, which every client reaches without a proxy; only its failure
/// says so.
http::Client direct_streaming_http_client();

struct PlatformApiConfiguration {
  std::string base_path; ///< "{origin}/api"
  http::Client client;
  std::optional<std::string> bearer;
};

PlatformApiConfiguration platform_api_configuration(std::string_view base_url,
                                                    std::optional<std::string> bearer);

} // namespace corvane::config
