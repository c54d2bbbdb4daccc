#pragma once

#include "base/descriptor.h"
#include "base/error.h"

#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace corvane::http {

/// A client of a server on this machine, of the given account, which only root may choose. Its
/// reads give up after a while, which only a failing test waits for. One that the server resets
/// before the connecting thread returns is a client all the same, whose reads say so.
inline base::Descriptor connect_to(uint16_t port, uid_t account = ::geteuid()) {
  const uid_t previous = ::setfsuid(account);
  base::Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::setfsuid(previous);
  base::check_system_call(client.get());
  const timeval patience{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{.sin_family = AF_INET,
                      .sin_port = htons(port),
                      .sin_addr = {htonl(INADDR_LOOPBACK)},
                      .sin_zero = {}};
  if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != ECONNRESET)
    throw base::SystemError(errno);
  return client;
}

} // namespace corvane::http
