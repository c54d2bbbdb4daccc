#pragma once

#include "base/descriptor.h"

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

private:
  base::Descriptor socket_;
  uint16_t port_;
};

/// Ends our side of a connection, and reads on until the peer ends too or the deadline comes.
/// Closing a socket with unread input would reset it, and the peer could lose our last answer.
/// The wait is also over when the descriptor `interruption` becomes readable.
void close_gracefully(base::Descriptor connection, base::Deadline deadline, int interruption = -1);

/// Closes a connection so that the peer sees a failure, and not the end of the data.
void close_with_reset(base::Descriptor connection);

} // namespace corvane::http
