#include "auth/callback.h"

#include "base/digest.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/errors.h"
#include "http/status.h"

#include <poll.h>

namespace corvane::auth {

namespace {

constexpr size_t head_size_limit = 8192;
constexpr size_t read_size = 1024;
constexpr base::Duration time_to_take_answer{100};

void answer(base::Descriptor connection, int status, std::string_view header,
            std::string_view body) {
  constexpr std::string_view fixed_headers =
      "Cache-Control: no-store\r\nPragma: no-cache\r\nReferrer-Policy: no-referrer\r\n"
      "Content-Security-Policy: default-src 'none'\r\nX-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n";
  try {
    base::write_all(connection.get(),
                    fmt::format("HTTP/1.1 {}\r\n{}\r\nContent-Length: {}\r\n{}\r\n{}",
                                http::status_text(status), header, body.size(), fixed_headers,
                                body));
  } catch (const base::SystemError&) {
    return; // whether the browser sees the page does not decide the sign-in
  }
  http::close_gracefully(std::move(connection), base::Deadline::after(time_to_take_answer));
}

std::nullopt_t write_callback_page(base::Descriptor connection, int status, std::string_view body) {
  answer(std::move(connection), status, "Content-Type: text/plain; charset=utf-8", body);
  return std::nullopt;
}

/// None at the deadline; empty when the head cannot be read.
std::optional<std::string> read_head(int connection, base::Deadline deadline) {
  std::string head;
  try {
    while (!base::contains(head, "\r\n\r\n")) {
      if (head.size() == head_size_limit) return "";
      if (!base::wait_for_descriptor(connection, POLLIN, deadline)) return std::nullopt;
      const std::string bytes =
          base::read_some(connection, std::min(read_size, head_size_limit - head.size()));
      if (bytes.empty()) break;
      head += bytes;
    }
  } catch (const base::SystemError&) {
    return "";
  }
  return head;
}

std::optional<std::string_view> target_of_get(std::string_view head) {
  if (!base::is_utf8(head)) return std::nullopt;
  const auto parts = base::split_at_white_space(head.substr(0, head.find('\n')));
  if (parts.size() != 3 || parts[0] != "GET" || !parts[2].starts_with("HTTP/1."))
    return std::nullopt;
  return parts[1];
}

} // namespace

void Callback::redirect_to(std::string_view url) {
  answer(std::move(connection), 303, fmt::format("Location: {}", url), "");
}

void Callback::report_failure() {
  write_callback_page(std::move(connection), 400, "OAuth login failed. Return to the terminal.");
}

std::optional<Callback> serve_callback_connection(base::Descriptor connection,
                                                  std::string_view state, base::Deadline deadline) {
  const auto head = read_head(connection.get(), deadline);
  if (!head) return write_callback_page(std::move(connection), 408, "Callback request timed out.");
  auto target = target_of_get(*head);
  if (!target) return write_callback_page(std::move(connection), 400, "Invalid callback request.");
  if (target != "/callback" && !target->starts_with("/callback?")) {
    return write_callback_page(std::move(connection), 404, "Not found.");
  }

  target = target->substr(0, target->find('#'));
  auto parameters =
      base::decode_form(target->substr(std::min(target->find('?'), target->size() - 1) + 1));
  const auto states = values_named(parameters, "state");
  if (states.size() != 1 || !base::equals_in_constant_time(states[0], state)) {
    return write_callback_page(std::move(connection), 400, "Invalid OAuth callback state.");
  }
  return Callback{std::move(connection), std::move(parameters)};
}

Callback await_callback(const http::Listener& listener, std::string_view state,
                        CallbackLimits limits) {
  const auto deadline = base::Deadline::after(limits.overall);
  while (!deadline.expired()) {
    auto connection =
        core::with_code({core::ErrorCategory::transport, "mcp_oauth_callback_failed"}, [&] {
          return base::with_context("failed to accept the OAuth browser callback",
                                    [&] { return listener.accept(deadline); });
        });
    if (!connection) break;
    auto callback = serve_callback_connection(std::move(*connection), state,
                                              deadline.capped(limits.request_head));
    if (callback) return std::move(*callback);
  }
  core::fail({core::ErrorCategory::authentication, "mcp_oauth_callback_timeout"},
             "Timed out waiting for the OAuth browser callback");
}

std::vector<std::string> values_named(const base::FormFields& fields, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& field : fields) {
    if (field.first == name) values.push_back(field.second);
  }
  return values;
}

} // namespace corvane::auth
