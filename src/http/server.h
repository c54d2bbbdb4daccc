#pragma once

#include "http/listener.h"
#include "http/server_connection.h"

#include <memory>
#include <thread>

namespace corvane::http {

class ConnectionLoop;

/// Serves a listener from its construction on. The thread that accepts watches the connections of
/// the server's own account that wait for input, and another those of strangers, and each screens
/// their first requests; a connection has a thread of its own only while it has work, and each
/// HTTP/2 request that passes the screen another. Beyond `ServerLimits::connections`, or a quarter
/// of the descriptor limit, a new connection takes the place of one that waits or has not been
/// served (`ConnectionLoop`).
class Server {
public:
  /// The handler and the screen must own what they use, because a stuck connection outlives the
  /// server.
  Server(Listener listener, Handler handler, ServerLimits limits = {}, Screen screen = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  /// Stops without waiting for the requests in flight.
  ~Server();

  uint16_t port() const { return port_; }

  /// Closes the listener and the waiting connections at once, and lets the requests in flight
  /// finish. False when some had not by the deadline.
  bool stop(base::Deadline deadline);

private:
  uint16_t port_;
  std::shared_ptr<ConnectionLoop> loop_;
  std::thread thread_;
};

} // namespace corvane::http
