#include "http/server_connection.h"

#include "http/http1_server.h"
#include "http/http2_server.h"

namespace corvane::http {

namespace {

constexpr std::string_view http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

} // namespace

bool ServerConnection::receive() {
  const std::string bytes = base::read_some(socket, 65536);
  input += bytes;
  return !bytes.empty();
}

bool ServerConnection::receive_until(base::Deadline deadline) {
  return !deadline.expired() && base::wait_for_input(socket, stopping.descriptor(), deadline) &&
         receive();
}

Ending serve_connection(ServerConnection connection) noexcept {
  try {
    const auto deadline = base::Deadline::after(connection.limits.head_timeout);
    while (!connection.input.starts_with(http2_preface)) {
      if (!http2_preface.starts_with(connection.input)) return serve_http1(connection);
      if (!connection.receive_until(deadline)) return Ending::graceful;
    }
    serve_http2(connection);
    return Ending::graceful;
  } catch (const std::exception&) {
    return Ending::reset;
  }
}

} // namespace corvane::http
