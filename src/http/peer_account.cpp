#include "http/peer_account.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane::http {

namespace {

struct Question {
  nlmsghdr head;
  inet_diag_req_v2 body;
};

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

/// The question for the client's socket, which is the one whose own end is our peer, and whose
/// peer is our end; none for a connection that is not TCP over IP.
std::optional<Question> question_about(const PeerAccounts::Connection& connection,
                                       uint32_t sequence) {
  const sockaddr_storage& local = *connection.local;
  const sockaddr_storage& client = *connection.client;
  if (local.ss_family != client.ss_family ||
      (client.ss_family != AF_INET && client.ss_family != AF_INET6))
    return std::nullopt;
  Question question{};
  question.head = {.nlmsg_len = sizeof(Question),
                   .nlmsg_type = SOCK_DIAG_BY_FAMILY,
                   .nlmsg_flags = NLM_F_REQUEST,
                   .nlmsg_seq = sequence,
                   .nlmsg_pid = 0};
  question.body.sdiag_family = client.ss_family;
  question.body.sdiag_protocol = IPPROTO_TCP;
  question.body.idiag_states = ~0U;
  put(client, question.body.id.idiag_sport, question.body.id.idiag_src);
  put(local, question.body.id.idiag_dport, question.body.id.idiag_dst);
  question.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  question.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return question;
}

Peer peer_in(nlmsghdr& message) {
  if (message.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      message.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return {};
  // An end that no socket holds any more, as after its client closed it before we accepted
  // (FIN_WAIT2, TIME_WAIT), has no inode, and the kernel gives it the uid 0.
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
  if (found->idiag_inode == 0) return {.kind = Peer::Kind::ownerless};
  return {.kind = Peer::Kind::owned, .owner = found->idiag_uid};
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

Peer PeerAccounts::peer_of(const sockaddr_storage& local, const sockaddr_storage& client) {
  const Connection connection{.local = &local, .client = &client};
  Peer peer;
  peers_of({&connection, 1}, {&peer, 1});
  return peer;
}

/// Asked whatever the client's address: one on this machine that binds another of its addresses
/// still comes over loopback, and for a client elsewhere the kernel has no such socket. All the
/// questions go in one message, which the kernel answers while it takes it, one answer each.
void PeerAccounts::peers_of(std::span<const Connection> connections, std::span<Peer> peers) {
  std::ranges::fill(peers, Peer{});
  const size_t count = std::min(connections.size(), most_at_once);
  if (!diagnostics_ || count == 0) return;
  std::array<Question, most_at_once> questions{};
  size_t asked = 0;
  const uint32_t first_sequence = sequence_ + 1;
  for (size_t index = 0; index < count; ++index) {
    ++sequence_;
    if (auto question = question_about(connections[index], sequence_))
      questions.at(asked++) = *question;
  }
  if (asked == 0) return;
  sockaddr_nl kernel{.nl_family = AF_NETLINK, .nl_pad = 0, .nl_pid = 0, .nl_groups = 0};
  const size_t size = asked * sizeof(Question);
  if (::sendto(diagnostics_.get(), questions.data(), size, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(size)) {
    return;
  }
  take_answers(asked, first_sequence, peers.first(count));
}

/// Each answer is a datagram of its own: an error for an end that no socket has, or else the
/// socket's account. Answers to earlier questions that gave up are passed over.
void PeerAccounts::take_answers(size_t asked, uint32_t first_sequence, std::span<Peer> peers) {
  std::array<mmsghdr, most_at_once> messages{};
  std::array<iovec, most_at_once> pieces{};
  for (size_t index = 0; index < asked; ++index) {
    pieces.at(index) = {.iov_base = answers_.at(index).data(), .iov_len = answers_[index].size()};
    messages.at(index).msg_hdr.msg_iov = &pieces.at(index);
    messages.at(index).msg_hdr.msg_iovlen = 1;
  }
  for (size_t answered = 0; answered < asked;) {
    const int count = ::recvmmsg(diagnostics_.get(), messages.data(), asked, MSG_DONTWAIT, nullptr);
    if (count <= 0) return;
    for (int index = 0; index < count; ++index) {
      auto remaining = static_cast<int>(messages.at(index).msg_len);
      for (auto* message = reinterpret_cast<nlmsghdr*>(answers_.at(index).data());
           NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
        const uint32_t sequence = message->nlmsg_seq - first_sequence;
        if (sequence >= peers.size()) continue;
        ++answered;
        peers[sequence] = peer_in(*message);
      }
    }
  }
}

} // namespace corvane::http
