#pragma once

// Who is at the other end of a connection on this machine.
// For use inside http/ only.

#include "base/descriptor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <optional>
#include <span>

namespace corvane::http {

/// The client's end of a connection, as the kernel tells of it.
struct Peer {
  enum class Kind {
    owned,     ///< by a socket of `owner`
    ownerless, ///< by no socket: its client has closed it, and the kernel keeps it a while
    untold,    ///< the client is not on this machine, or the kernel does not say
  };
  Kind kind = Kind::untold;
  uid_t owner = 0;

  bool operator==(const Peer&) const = default;
};

/// Whose client it is, to a server of the account `own`: every connection but the own account's
/// is a stranger's.
enum class Account {
  own,     ///< the server's own
  other,   ///< another's, or none's: the client's end is owned by no socket any more
  unknown, ///< the kernel does not tell
};
/// The account rule, which is the one place where the kernel's answer becomes an account.
Account account_of(const Peer& peer, uid_t own);

/// Asks the kernel's socket diagnostics, which tell any process, for the account that owns the
/// client's end of a TCP connection from this machine, IPv4 or IPv6.
class PeerAccounts {
public:
  /// Without a diagnostics socket, when the kernel has none to give, every answer is untold.
  PeerAccounts();

  /// Whether it has the diagnostics socket to ask with.
  bool can_ask() const { return static_cast<bool>(diagnostics_); }

  Peer peer_of(int socket);
  /// The same, for the two ends of a connection, ours first.
  Peer peer_of(const sockaddr_storage& local, const sockaddr_storage& client);

  struct Connection {
    const sockaddr_storage* local;
    const sockaddr_storage* client;
  };
  static constexpr size_t most_at_once = 32;
  /// The peers of up to `most_at_once` connections, asked in one go, into `peers`, which is as
  /// long as `connections`.
  void peers_of(std::span<const Connection> connections, std::span<Peer> peers);

private:
  void take_answers(size_t asked, uint32_t first_sequence, std::span<Peer> peers);

  base::Descriptor diagnostics_;
  uint32_t sequence_ = 0;
  alignas(nlmsghdr) std::array<std::array<char, 1024>, most_at_once> answers_{};
};

} // namespace corvane::http
