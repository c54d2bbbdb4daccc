#pragma once

#include "http/listener.h"
#include "http/server_connection.h"

#include <memory>
#include <thread>

namespace corvane::http {

/// Serves a listener from its construction on, with a thread for each connection.
class Server {
public:
  /// The handler must own what it uses, because a stuck connection outlives the server.
  Server(Listener listener, Handler handler, ServerLimits limits = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  /// Stops without waiting for the requests in flight.
  ~Server();

  uint16_t port() const { return port_; }

  /// Closes the listener and the idle connections at once, and lets the requests in flight finish.
  /// False when some had not by the deadline.
  bool stop(base::Deadline deadline);

private:
  class Connections;

  uint16_t port_;
  std::shared_ptr<Connections> connections_;
  std::thread acceptor_;
};

} // namespace corvane::http
