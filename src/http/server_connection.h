#pragma once

// One connection of a server, on any stream socket. The process must ignore SIGPIPE.

#include "base/event.h"
#include "http/handler.h"

namespace corvane::http {

struct ServerLimits {
  size_t head_size = 128 * 1024;
  /// For a connection's first request, and for any head once it has begun.
  base::Duration head_timeout = std::chrono::seconds(30);
  /// Between requests. Clients give up an idle connection sooner, so that none sends a request just
  /// as we close.
  base::Duration idle_timeout = std::chrono::seconds(120);
  /// Between two pieces of a body that a handler waits for, so that a stalled upload gives back
  /// what its request holds.
  base::Duration body_timeout = std::chrono::seconds(30);
};

struct ServerConnection {
  int socket; ///< non-blocking, and closed by the caller
  const Handler& handler;
  /// Once it is set, the requests in flight are finished and no more are awaited.
  const base::Event& stopping;
  ServerLimits limits;
  std::string input; ///< received, and not yet parsed

  /// Waits for more `input`. False when the client has closed. Throws `SystemError`.
  bool receive();
  /// Also false at the deadline, and when the server is stopping.
  bool receive_until(base::Deadline deadline);
};

/// How the caller has to close the socket.
enum class Ending { graceful, reset };

/// Serves HTTP/1.1, or HTTP/2 when the client starts with its preface, until the connection is
/// over.
Ending serve_connection(ServerConnection connection) noexcept;

} // namespace corvane::http
