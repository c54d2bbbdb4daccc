#pragma once

// Who is at the other end of a connection on this machine.
// For use inside http/ only.

#include "base/descriptor.h"

#include <sys/types.h>

#include <optional>

namespace corvane::http {

/// Asks the kernel's socket diagnostics, which tell any process, for the account that owns the
/// client's end of a TCP connection from this machine, IPv4 or IPv6.
class PeerAccounts {
public:
  /// Without a diagnostics socket, when the kernel has none to give, every answer is none.
  PeerAccounts();

  /// None when the client is not on this machine, or the kernel does not say.
  std::optional<uid_t> owner_of(int socket);

private:
  base::Descriptor diagnostics_;
  uint32_t sequence_ = 0;
};

} // namespace corvane::http
