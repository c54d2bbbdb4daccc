#pragma once

// One connection of a server, on any stream socket. The process must ignore SIGPIPE.

#include "base/event.h"
#include "http/handler.h"

namespace corvane::http {

struct ServerLimits {
  size_t head_size = 128 * 1024;
  /// From a connection's start to the end of its first head. A client that has not been served yet
  /// may be anybody, and its agent sends its request as soon as it has connected.
  base::Duration first_head_timeout = std::chrono::seconds(5);
  /// For any later head, once it has begun.
  base::Duration head_timeout = std::chrono::seconds(30);
  /// Between requests. Clients give up an idle connection sooner, so that none sends a request just
  /// as we close.
  base::Duration idle_timeout = std::chrono::seconds(120);
  /// Between two pieces of a body that a handler waits for, so that a stalled upload gives back
  /// what its request holds.
  base::Duration body_timeout = std::chrono::seconds(30);
  /// How long a connection that has just been served keeps its thread for the next request, which
  /// usually follows at once. After that it waits without one.
  base::Duration rest_timeout = std::chrono::seconds(1);
  /// Open connections, of either protocol. Fewer when the descriptor limit is low.
  size_t connections = 512;
};

struct ServerConnection {
  int socket; ///< non-blocking, and closed by the caller
  const Handler& handler;
  /// Once it is set, the requests in flight are finished and no more are awaited.
  const base::Event& stopping;
  ServerLimits limits;
  std::string input;  ///< received, and not yet parsed
  Screen screen = {}; ///< none lets every request through to the handler
};

/// How the caller has to close the socket.
enum class Ending { graceful, reset };

/// Serves HTTP/1.1, or HTTP/2 when the client starts with its preface, until the connection is
/// over, as a server would.
Ending serve_connection(ServerConnection connection) noexcept;

} // namespace corvane::http
