#pragma once

#include "base/descriptor.h"

#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace corvane::http {

/// A TCP listener on 127.0.0.1. Failures are `SystemError`s.
class Listener {
public:
  /// Port 0 picks a free one.
  explicit Listener(uint16_t port);

  uint16_t port() const { return port_; }
  int descriptor() const { return socket_.get(); }

  /// The next connection, non-blocking; none at the deadline.
  std::optional<base::Descriptor> accept(base::Deadline deadline) const;

  /// A connection taken from the backlog, with the two ends' addresses.
  struct Arrival {
    base::Descriptor socket; ///< non-blocking, with the system's default for small writes
    sockaddr_storage local;
    sockaddr_storage client;
  };
  /// The next connection without waiting, none when the backlog is empty. This costs one system
  /// call: the local end is the listener's own address. A connection that its client reset while
  /// it waited is mostly given all the same, with its error set.
  std::optional<Arrival> take() const;
  /// Whether a connection waits in the backlog, which costs no descriptor where accepting would.
  bool has_waiting() const;

private:
  base::Descriptor socket_;
  uint16_t port_;
  sockaddr_storage address_{};
};

/// Small writes of a server's connection go out at once.
void send_at_once(int socket);

/// Ends our side of a connection, and reads on until the peer ends too or the deadline comes.
/// Closing a socket with unread input would reset it, and the peer could lose our last answer.
/// The wait is also over when the descriptor `interruption` becomes readable.
void close_gracefully(base::Descriptor connection, base::Deadline deadline, int interruption = -1);

/// Closes a connection so that the peer sees a failure, and not the end of the data.
void close_with_reset(base::Descriptor connection);

} // namespace corvane::http
