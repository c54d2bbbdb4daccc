#pragma once

// The one routine behind every REST operation. It never retries, and its failures carry `api_*`
// codes.
//
//     call(api, list_projects);
//     call(api, update_project, {{project_id}}, ProjectUpdate{...});

#include "config/http_clients.h"
#include "core/errors.h"
#include "platform/operation.h"

namespace corvane::platform {

using Api = config::PlatformApiConfiguration;

struct Route {
  /// One for each "{}" or "{?}" of the path, in its order. Only a "{?}" may lack its value.
  std::vector<std::optional<std::string>> values;
  base::FormFields query = {};
};

/// Refuses a value that would send the request to the resource above: an empty one, or a dot
/// segment, which the encoding leaves alone. `call` does so too; this is for those who ask or
/// connect first.
void check_identifiers(const Route& route);

/// Fails unless `route` has a value for each segment of `path` that takes one, from the
/// `first_checked`-th on; a value for "{?}" may be absent. A missing value is a defect of the
/// caller, never a segment to leave out, which would send the request to the collection above.
/// `call` checks every value; this is for those who ask or connect first.
void check_route(std::string_view path, const Route& route, size_t first_checked = 0);

/// The platform answered, but with this HTTP status.
class StatusFailure : public core::CommandFailure {
public:
  StatusFailure(core::MachineError error, int status)
      : CommandFailure(std::move(error)), status(status) {}

  int status;
};

namespace detail {

/// A response whose status is not a failure.
http::Response send(const Api& api, std::string_view method, std::string_view path,
                    const Route& route, std::optional<std::string> body);

/// Anything but 2xx fails: the operation has not happened.
void confirm_success(http::Response response);

/// `record_name` and `is_list` name what was expected, should the answer not be JSON.
std::string read_json_text(http::Response response, std::string_view record_name, bool is_list);

[[noreturn]] void fail_invalid_response(std::string_view reason);

template <class Result> constexpr bool is_list = false;
template <class Record> constexpr bool is_list<std::vector<Record>> = true;

template <class Result> std::string_view record_name() {
  if constexpr (is_list<Result>) {
    return record_name<typename Result::value_type>();
  } else {
    Result record{};
    return json_fields(record).record_name;
  }
}

} // namespace detail

template <class Body, class Result>
Result call(const Api& api, const Operation<Body, Result>& operation, const Route& route = {},
            const std::type_identity_t<Body>& body = {}) {
  std::optional<std::string> text;
  if constexpr (!std::is_same_v<Body, Nothing>) text = json::to_text(body);
  http::Response response =
      detail::send(api, operation.method, operation.path, route, std::move(text));

  if constexpr (std::is_same_v<Result, Nothing>) {
    detail::confirm_success(std::move(response));
    return {};
  } else {
    try {
      return json::parse<Result>(detail::read_json_text(
          std::move(response), detail::record_name<Result>(), detail::is_list<Result>));
    } catch (const json::ReadError& error) {
      detail::fail_invalid_response(error.chain());
    }
  }
}

} // namespace corvane::platform
