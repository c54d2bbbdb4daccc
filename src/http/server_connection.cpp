#include "http/server_connection.h"

#include "http/connection_loop.h"

namespace corvane::http {

Ending serve_connection(ServerConnection connection) noexcept {
  try {
    const auto loop = std::make_shared<ConnectionLoop>(
        connection.handler, connection.limits, &connection.stopping, std::move(connection.screen));
    return loop->serve(connection.socket, std::move(connection.input));
  } catch (const std::exception&) {
    return Ending::reset;
  }
}

} // namespace corvane::http
