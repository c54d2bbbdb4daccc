#include "gateway/proxy_request.h"

#include "base/digest.h"
#include "base/text.h"
#include "core/errors.h"
#include "gateway/url.h"

#include <algorithm>
#include <array>

namespace corvane::gateway {

namespace {

constexpr size_t body_size_limit = 32 * 1024 * 1024;

class Permit {
public:
  explicit Permit(std::atomic<int>& free) : free_(free) {
    int count = free;
    do {
      if (count == 0) throw base::Error("too many concurrent local Gateway requests");
    } while (!free.compare_exchange_weak(count, count - 1));
  }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { ++free_; }

private:
  std::atomic<int>& free_;
};

/// A header in which a client may show the local token, after the scheme if it has one.
struct LocalTokenHeader {
  std::string_view name;
  std::string_view scheme; ///< with its space, matched in any case
};

/// Where the screen looks for the local token, and what forwarding strips, so that a header that
/// may carry it never reaches the Gateway.
constexpr std::array local_token_headers{
    LocalTokenHeader{.name = "authorization", .scheme = "bearer "},
    LocalTokenHeader{.name = "x-api-key", .scheme = ""},
};

/// Of the value, what stands after the header's scheme; empty when it has another.
std::string_view credential_in(const LocalTokenHeader& header, std::string_view value) {
  const std::string_view scheme = value.substr(0, header.scheme.size());
  return base::equals_ignoring_ascii_case(scheme, header.scheme) ? value.substr(scheme.size()) : "";
}

bool carries_token(const http::Headers& headers, std::string_view token) {
  return std::ranges::any_of(local_token_headers, [&](const LocalTokenHeader& header) {
    const std::string_view value = headers.find(header.name).value_or("");
    return base::equals_in_constant_time(credential_in(header, value), token);
  });
}

/// As the most lenient server would read the path.
bool has_parent_segment(std::string_view path) {
  return base::contains("/" + base::replace_all(base::percent_decode(path), "\\", "/") + "/",
                        "/../");
}

/// Each side of the proxy frames its own messages.
http::Headers without_framing(http::Headers headers) {
  for (const auto* name : {"content-length", "connection", "transfer-encoding", "upgrade"})
    headers.remove(name);
  return headers;
}

http::Headers upstream_headers(const http::Headers& received, std::string_view access_token) {
  http::Headers headers = without_framing(received);
  headers.remove("host");
  for (const LocalTokenHeader& header : local_token_headers) headers.remove(header.name);
  headers.set("authorization", fmt::format("Bearer {}", access_token));
  return headers;
}

http::Response send(const GatewayProxyState& state, http::Request request) {
  const base::Deadline deadline = base::Deadline::after(state.head_timeout);
  request.head_deadline = deadline;
  try {
    return state.client.send(std::move(request));
  } catch (base::Error& error) {
    error.add_context(deadline.expired() ? "Gateway response headers timed out"
                                         : "Gateway request failed");
    throw;
  }
}

http::Reply forward(GatewayProxyState& state, http::IncomingRequest& request) {
  const Permit permit(state.free_permits);
  base::Url url = upstream_url(state.gateway_url, request.target);
  std::string body = base::with_context("local request body exceeded the proxy limit",
                                        [&] { return request.read_body(body_size_limit); });
  const GatewayTokenCache::Token token = state.tokens.gateway_access_token();

  http::Response response =
      send(state, {
                      .method = request.method,
                      .url = std::move(url),
                      .headers = upstream_headers(request.headers, token->access_token),
                      .body = body.empty() ? std::nullopt : std::optional(std::move(body)),
                      .redirects = http::Redirects::never,
                      .cancellation = &request.departure(),
                  });
  state.tokens.note_answer(token, response.status());
  return {.status = response.status(),
          .headers = without_framing(response.headers()),
          .relayed = std::move(response)};
}

http::Reply gateway_error_response(int status, std::string_view text) {
  return {
      .status = status,
      .headers = {{"content-type", "text/plain; charset=utf-8"}},
      .body = fmt::format("Corvane Gateway proxy failed: {}", text),
  };
}

} // namespace

base::Url upstream_url(const base::Url& gateway_url, std::string_view target) {
  constexpr std::string_view local_prefix = "/proxy";
  const std::string encoded = base::percent_encode(target.substr(0, target.find('#')), " ");
  const size_t query_start = encoded.find('?');
  std::string_view path = std::string_view(encoded).substr(0, query_start);
  if (path.starts_with(local_prefix)) path.remove_prefix(local_prefix.size());
  if (has_parent_segment(path))
    throw base::Error("local request path must not contain a `..` segment");

  base::Url url = join_gateway_path(gateway_url, path);
  if (query_start != std::string::npos) url.query = encoded.substr(query_start + 1);
  return url;
}

std::optional<http::Reply> refusal_without_token(const GatewayProxyState& state,
                                                 const http::IncomingRequest& request) {
  if (carries_token(request.headers, state.local_token)) return std::nullopt;
  return http::Reply{.status = 401, .body = "Unauthorized", .refuses_client = true};
}

http::Reply handle_gateway_proxy_request(GatewayProxyState& state, http::IncomingRequest& request) {
  if (auto refusal = refusal_without_token(state, request)) return std::move(*refusal);
  try {
    return forward(state, request);
  } catch (const GatewayAuthorizationFailure& failure) {
    return gateway_error_response(failure.status(), failure.message());
  } catch (const core::CommandFailure& failure) {
    return gateway_error_response(502, fmt::format("could not renew Corvane Gateway authorization "
                                                   "({}); retry the request or restart the proxy",
                                                   failure.machine.message));
  } catch (const base::Error& error) {
    return gateway_error_response(502, core::terminal_safe(error.message()).text);
  }
}

} // namespace corvane::gateway
