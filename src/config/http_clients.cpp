#include "config/http_clients.h"

#include "config/attribution.h"
#include "config/build_settings.h"

namespace corvane::config {

namespace {

using namespace std::chrono_literals;

http::ClientSettings shared_settings() {
  return {.user_agent = fmt::format("corvane-cli/{}", build::version), .connect_timeout = 10s};
}

http::ClientSettings bounded_settings(base::Duration timeout = default_request_timeout) {
  http::ClientSettings settings = shared_settings();
  settings.read_timeout = 30s;
  settings.request_timeout = timeout;
  return settings;
}

http::ClientSettings streaming_settings() {
  http::ClientSettings settings = shared_settings();
  settings.connection_sharing = http::ConnectionSharing::none;
  settings.receive_buffer_size = 16 * 1024; // hundreds of streams may be open at once
  return settings;
}

http::Client built(std::string_view failure, http::ClientSettings settings) {
  return base::with_context(failure, [&] { return http::Client(std::move(settings)); });
}

} // namespace

http::Client http_client_with_timeout(base::Duration timeout) {
  return built("failed to build HTTP client", bounded_settings(timeout));
}

http::Client direct_http_client() {
  return built("failed to build direct HTTP client", bounded_settings());
}

http::Client streaming_http_client() {
  return built("failed to build streaming HTTP client", streaming_settings());
}

http::Client direct_streaming_http_client() {
  return built("failed to build direct streaming HTTP client", streaming_settings());
}

PlatformApiConfiguration platform_api_configuration(std::string_view base_url,
                                                    std::optional<std::string> bearer) {
  http::ClientSettings settings = bounded_settings();
  if (const auto id = agent_setup_attempt_id()) {
    settings.default_headers.add(setup_attempt_header, *id);
  }
  return {fmt::format("{}/api", base_url),
          built("failed to build HTTP client", std::move(settings)), std::move(bearer)};
}

} // namespace corvane::config
