#include "http/peer_account.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace corvane::http {

namespace {

struct Ends {
  sockaddr_storage local{};
  sockaddr_storage peer{};
};

std::optional<Ends> ends_of(int socket) {
  Ends ends;
  socklen_t size = sizeof ends.local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ends.local), &size) != 0) return {};
  size = sizeof ends.peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&ends.peer), &size) != 0) return {};
  if (ends.local.ss_family != ends.peer.ss_family) return {};
  return ends;
}

/// The port and address of one end, in network order, as the diagnostics want them.
void put(const sockaddr_storage& address, __be16& port, std::span<__be32, 4> words) {
  if (address.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    port = ipv4.sin_port;
    words[0] = ipv4.sin_addr.s_addr;
  } else {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = ipv6.sin6_port;
    std::memcpy(words.data(), &ipv6.sin6_addr, sizeof ipv6.sin6_addr);
  }
}

} // namespace

/// The account rule. A client is of the server's own account only when the kernel tells that a
/// socket of that account holds the client's end. An end that no socket holds, left by a client
/// that closed it before it was accepted, is no account's, whatever uid the kernel gives it (0).
/// Where the kernel tells nothing, the client waits among the strangers, since the own account's
/// clients come over loopback, where it tells; for the cap it keeps the order that held before
/// accounts were told apart (`ConnectionLoop::has_room_for`), which is all there is when the kernel
/// never tells.
Account account_of(const Peer& peer, uid_t own) {
  switch (peer.kind) {
  case Peer::Kind::owned: return peer.owner == own ? Account::own : Account::other;
  case Peer::Kind::ownerless: return Account::other;
  case Peer::Kind::untold: break;
  }
  return Account::unknown;
}

PeerAccounts::PeerAccounts()
    : diagnostics_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

Peer PeerAccounts::peer_of(int socket) {
  if (!diagnostics_) return {};
  const std::optional<Ends> ends = ends_of(socket);
  if (!ends) return {};
  return peer_of(ends->local, ends->peer);
}

/// Asked whatever the client's address: one on this machine that binds another of its addresses
/// still comes over loopback, and for a client elsewhere the kernel has no such socket.
Peer PeerAccounts::peer_of(const sockaddr_storage& local, const sockaddr_storage& client) {
  if (!diagnostics_ || local.ss_family != client.ss_family ||
      (client.ss_family != AF_INET && client.ss_family != AF_INET6))
    return {};
  const Ends ends_of_connection{.local = local, .peer = client};
  const Ends* ends = &ends_of_connection;

  // The client's socket is the one whose own end is our peer, and whose peer is our end.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 body;
  } request{};
  request.head = {.nlmsg_len = sizeof request,
                  .nlmsg_type = SOCK_DIAG_BY_FAMILY,
                  .nlmsg_flags = NLM_F_REQUEST,
                  .nlmsg_seq = ++sequence_,
                  .nlmsg_pid = 0};
  request.body.sdiag_family = ends->peer.ss_family;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  put(ends->peer, request.body.id.idiag_sport, request.body.id.idiag_src);
  put(ends->local, request.body.id.idiag_dport, request.body.id.idiag_dst);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{.nl_family = AF_NETLINK, .nl_pad = 0, .nl_pid = 0, .nl_groups = 0};
  if (::sendto(diagnostics_.get(), &request, sizeof request, 0,
               reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof request) {
    return {};
  }

  // The kernel answers while it takes the request, so the answer is there, or there is none.
  alignas(nlmsghdr) std::array<char, 8192> answer{};
  while (true) {
    const ssize_t size = ::recv(diagnostics_.get(), answer.data(), answer.size(), MSG_DONTWAIT);
    if (size <= 0) return {};
    auto remaining = static_cast<int>(size);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer.data()); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
      if (message->nlmsg_seq != sequence_) continue; // of an earlier request that gave up
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return {};
      }
      // An end that no socket holds any more, as after its client closed it before we accepted
      // (FIN_WAIT2, TIME_WAIT), has no inode, and the kernel gives it the uid 0.
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      if (found->idiag_inode == 0) return {.kind = Peer::Kind::ownerless};
      return {.kind = Peer::Kind::owned, .owner = found->idiag_uid};
    }
  }
}

} // namespace corvane::http
