#include "http/listener.h"

#include "base/error.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corvane::http {

namespace {

constexpr int socket_flags = SOCK_NONBLOCK | SOCK_CLOEXEC;

void enable(int socket, int level, int option) {
  const int on = 1;
  ::setsockopt(socket, level, option, &on, sizeof on);
}

} // namespace

Listener::Listener(uint16_t port)
    : socket_(base::check_system_call(::socket(AF_INET, SOCK_STREAM | socket_flags, 0))) {
  enable(socket_.get(), SOL_SOCKET, SO_REUSEADDR);
  sockaddr_in address{.sin_family = AF_INET,
                      .sin_port = htons(port),
                      .sin_addr = {htonl(INADDR_LOOPBACK)},
                      .sin_zero = {}};
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  base::check_system_call(::bind(socket_.get(), generic, size));
  base::check_system_call(::listen(socket_.get(), SOMAXCONN));
  base::check_system_call(::getsockname(socket_.get(), generic, &size));
  port_ = ntohs(address.sin_port);
  std::memcpy(&address_, &address, sizeof address);
}

/// Waits only when no connection is there already, which saves a flood of them a call each.
std::optional<base::Descriptor> Listener::accept(base::Deadline deadline) const {
  do {
    base::Descriptor connection(::accept4(socket_.get(), nullptr, nullptr, socket_flags));
    if (connection) {
      enable(connection.get(), IPPROTO_TCP, TCP_NODELAY);
      return connection;
    }
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) throw base::SystemError(errno);
  } while (base::wait_for_descriptor(socket_.get(), POLLIN, deadline));
  return std::nullopt;
}

std::optional<Listener::Arrival> Listener::take() const {
  while (true) {
    Arrival arrival{.socket = {}, .local = address_, .client = {}};
    socklen_t size = sizeof arrival.client;
    arrival.socket = base::Descriptor(::accept4(
        socket_.get(), reinterpret_cast<sockaddr*>(&arrival.client), &size, socket_flags));
    if (arrival.socket) return arrival;
    // The kernel may give ECONNABORTED for a connection that ended in the backlog; one that its
    // client reset there is mostly accepted all the same, with its error set.
    if (errno == EAGAIN) return std::nullopt;
    if (errno != EINTR && errno != ECONNABORTED) throw base::SystemError(errno);
  }
}

bool Listener::has_waiting() const {
  pollfd watched{.fd = socket_.get(), .events = POLLIN, .revents = 0};
  return ::poll(&watched, 1, 0) == 1;
}

void send_at_once(int socket) { enable(socket, IPPROTO_TCP, TCP_NODELAY); }

void close_gracefully(base::Descriptor connection, base::Deadline deadline, int interruption) {
  ::shutdown(connection.get(), SHUT_WR);
  try {
    while (!deadline.expired() && base::wait_for_input(connection.get(), interruption, deadline) &&
           !base::read_some(connection.get(), 65536).empty()) {}
  } catch (const base::SystemError&) {
    // The peer is gone already.
  }
}

void close_with_reset(base::Descriptor connection) {
  const linger at_once{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
}

} // namespace corvane::http
