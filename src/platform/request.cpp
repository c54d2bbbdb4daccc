#include "platform/request.h"

#include "base/text.h"
#include "base/unicode.h"
#include "core/errors.h"
#include "http/status.h"

namespace corvane::platform {

namespace {

using core::ErrorCategory;

constexpr size_t response_size_limit = 4'194'304;

constexpr std::string_view required_segment = "{}";
constexpr std::string_view optional_segment = "{?}";

base::Url url_of(const Api& api, std::string_view path, const Route& route) {
  check_route(path, route);
  check_identifiers(route);
  std::string text = api.base_path;
  size_t next_value = 0;
  for (const std::string_view segment : base::split(path.substr(1), '/')) {
    if (segment != required_segment && segment != optional_segment) {
      text.append("/").append(segment);
    } else if (const auto& value = route.values[next_value++]) {
      text.append("/").append(base::urlencode(*value));
    }
  }
  base::Url url = base::Url::parse(text);
  url.append_query(route.query);
  return url;
}

std::string read_bounded_response_body(http::Response& response) {
  try {
    return base::to_utf8_lossy(response.read_bounded_body(response_size_limit));
  } catch (const http::BodyReadError& error) {
    core::fail({ErrorCategory::transport, "api_transport_failed"}, "API response failed: {}",
               error.cause() ? error.cause()->chain() : error.chain());
  }
}

core::MachineError error_for_status(int status, std::string_view body) {
  const std::string message =
      fmt::format("API request failed: HTTP {}: {}", http::status_text(status), body);
  if (status == 401) return {{ErrorCategory::authentication, "api_authentication_failed"}, message};
  if (status == 403) return {{ErrorCategory::permission, "api_permission_denied"}, message};
  if (status / 100 == 5) return {{ErrorCategory::server, "api_server_failed"}, message};
  return {{ErrorCategory::application, "api_request_failed"}, message};
}

[[noreturn]] void fail_status(http::Response& response) {
  const int status = response.status();
  throw StatusFailure(error_for_status(status, read_bounded_response_body(response)), status);
}

std::string_view content_type_of(const http::Response& response) {
  return response.headers().content_type().value_or("application/octet-stream");
}

} // namespace

void check_identifiers(const Route& route) {
  for (const auto& value : route.values) {
    if (value && value->empty())
      core::fail({ErrorCategory::usage, "invalid_arguments"}, "an identifier cannot be empty");
    if (value == "." || value == "..")
      core::fail({ErrorCategory::usage, "invalid_arguments"},
                 "`{}` cannot be used as an identifier", *value);
  }
}

void check_route(std::string_view path, const Route& route, size_t first_checked) {
  size_t index = 0;
  for (const std::string_view segment : base::split(path.substr(1), '/')) {
    if (segment == required_segment || segment == optional_segment) {
      if (index >= route.values.size())
        throw base::Error("the path {} has more segments to fill than the {} values given", path,
                          route.values.size());
      if (segment == required_segment && index >= first_checked && !route.values[index])
        throw base::Error("the path {} has no value for its segment {}", path, index + 1);
      ++index;
    } else if (segment.find_first_of("{}") != std::string_view::npos) {
      throw base::Error("the path {} has a segment that is not a whole \"{{}}\" or \"{{?}}\"",
                        path);
    }
  }
  if (index != route.values.size())
    throw base::Error("the path {} has {} segments to fill, not {}", path, index,
                      route.values.size());
}

http::Response detail::send(const Api& api, std::string_view method, std::string_view path,
                            const Route& route, std::optional<std::string> body) {
  http::Request request{
      .method = std::string(method), .url = url_of(api, path, route), .body = std::move(body)};
  if (api.bearer) request.headers.add("Authorization", "Bearer " + *api.bearer);
  if (request.body) request.headers.add("Content-Type", "application/json");
  try {
    http::Response response = api.client.send(std::move(request));
    if (response.status() >= 400 && response.status() <= 599) fail_status(response);
    return response;
  } catch (const http::TransportError& error) {
    core::fail({ErrorCategory::transport, "api_transport_failed"}, "API request failed: {}",
               error.chain());
  }
}

void detail::confirm_success(http::Response response) {
  if (!response.is_success()) fail_status(response);
}

std::string detail::read_json_text(http::Response response, std::string_view record_name,
                                   bool is_list) {
  std::string text = read_bounded_response_body(response);
  const std::string_view type = content_type_of(response);
  if (type.starts_with("application") && base::contains(type, "json")) return text;
  const std::string model = fmt::format("models::{}", record_name);
  fail_invalid_response(
      fmt::format("Received `{}` content type response that cannot be converted to `{}`",
                  type.starts_with("text/plain") ? "text/plain" : type,
                  is_list ? "Vec&lt;" + model + "&gt;" : model));
}

void detail::fail_invalid_response(std::string_view reason) {
  core::fail({ErrorCategory::server, "api_response_invalid"}, "API response was invalid: {}",
             reason);
}

} // namespace corvane::platform
