#include "http/connection.h"

namespace corvane::http {

namespace {

constexpr std::string_view http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

} // namespace

void Protocol::give_up(Connection& /*connection*/) noexcept {}

Connection::Connection(int socket, const Handler& handler, const Screen& screen,
                       const base::Event& stopping, ServerLimits limits, std::string input)
    : socket(socket), handler(handler), screen(screen), stopping(stopping), limits(limits),
      input(std::move(input)) {}

bool Connection::find_protocol() {
  if (protocol) return true;
  if (input.starts_with(http2_preface)) {
    protocol = http2_protocol();
  } else if (!http2_preface.starts_with(input)) {
    protocol = http1_protocol();
  }
  return protocol != nullptr;
}

bool Connection::receive() {
  const std::string bytes = base::read_some(socket, 65536);
  input += bytes;
  return !bytes.empty();
}

Connection::Rest Connection::rest(base::Deadline until) {
  if (!is_served()) return Rest::quiet;
  Activity working = Activity::working;
  if (!activity.compare_exchange_strong(working, Activity::resting)) return Rest::closed;
  bool has_input = false;
  try {
    has_input =
        base::wait_for_input(socket, stopping.descriptor(), until.capped(limits.rest_timeout));
  } catch (const base::SystemError&) {
    has_input = true; // for `receive` to report
  }
  Activity resting = Activity::resting;
  if (!activity.compare_exchange_strong(resting, Activity::working)) return Rest::closed;
  if (!has_input) return Rest::quiet;
  return receive() ? Rest::input : Rest::closed;
}

} // namespace corvane::http
