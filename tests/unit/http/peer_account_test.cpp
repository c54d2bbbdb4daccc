#include "http/peer_account.h"

#include "base/error.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <vector>

namespace corvane::http {
namespace {

constexpr uid_t nobody = 65534;

/// A socket created under `account`, which only root may choose; it is the socket's owner.
base::Descriptor socket_of(int family, uid_t account) {
  const uid_t previous = ::setfsuid(account);
  base::Descriptor socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::setfsuid(previous);
  return socket;
}

/// An IPv4 address of this machine outside 127.0.0.0/8, if it has one.
std::optional<in_addr> address_beside_loopback() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (const ifaddrs* each = list; each != nullptr && !found; each = each->ifa_next) {
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) != 127) found = address;
  }
  ::freeifaddrs(list);
  return found;
}

/// The server's end of a loopback connection from a client of `account`, whose own end is
/// `source` when one is given.
std::pair<base::Descriptor, base::Descriptor>
connection_over(int family, uid_t account, std::optional<in_addr> source = std::nullopt,
                bool closes_first = false) {
  const base::Descriptor listener(
      base::check_system_call(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    ipv4 = {
        .sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    size = sizeof ipv4;
  } else {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6 = {.sin6_family = AF_INET6,
            .sin6_port = 0,
            .sin6_flowinfo = 0,
            .sin6_addr = in6addr_loopback,
            .sin6_scope_id = 0};
    size = sizeof ipv6;
  }
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  base::check_system_call(::bind(listener.get(), generic, size));
  base::check_system_call(::listen(listener.get(), 1));
  base::check_system_call(::getsockname(listener.get(), generic, &size));
  base::Descriptor client = socket_of(family, account);
  if (source) {
    const sockaddr_in own_end{
        .sin_family = AF_INET, .sin_port = 0, .sin_addr = *source, .sin_zero = {}};
    base::check_system_call(
        ::bind(client.get(), reinterpret_cast<const sockaddr*>(&own_end), sizeof own_end));
  }
  base::check_system_call(::connect(client.get(), generic, size));
  if (closes_first) client = {};
  base::Descriptor server(base::check_system_call(::accept(listener.get(), nullptr, nullptr)));
  return {std::move(client), std::move(server)};
}

TEST(PeerAccounts, TellsTheAccountOfALoopbackClient) {
  PeerAccounts accounts;
  const uid_t own = ::geteuid();
  for (const int family : {AF_INET, AF_INET6}) {
    const auto [client, server] = connection_over(family, own);
    EXPECT_EQ(accounts.peer_of(server.get()), (Peer{Peer::Kind::owned, own})) << family;
    // The client's end is not the server's: the lookup is by the reversed ends.
    if (own == 0) {
      const auto [other_client, other_server] = connection_over(family, nobody);
      EXPECT_EQ(accounts.peer_of(other_server.get()), (Peer{Peer::Kind::owned, nobody})) << family;
    }
  }

  // A client may bind another address of the machine and still come over loopback.
  if (const auto source = address_beside_loopback(); source && own == 0) {
    const auto [client, server] = connection_over(AF_INET, nobody, source);
    EXPECT_EQ(accounts.peer_of(server.get()), (Peer{Peer::Kind::owned, nobody}));
  }

  std::array<int, 2> ends{};
  base::check_system_call(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()));
  const base::Descriptor first(ends[0]);
  const base::Descriptor second(ends[1]);
  EXPECT_EQ(accounts.peer_of(first.get()), Peer{});
}

// Its end, which the kernel keeps a while, is owned by no socket, whatever uid the kernel gives.
TEST(PeerAccounts, TellsNoOwnerOfAClientThatClosedBeforeItWasAccepted) {
  PeerAccounts accounts;
  for (const int family : {AF_INET, AF_INET6}) {
    const auto [client, server] = connection_over(family, ::geteuid(), std::nullopt, true);
    EXPECT_EQ(accounts.peer_of(server.get()).kind, Peer::Kind::ownerless) << family;
  }
}

// As many as a turn of accepts takes, of either family and either kind, in one question.
TEST(PeerAccounts, TellsTheAccountsOfManyConnectionsAtOnce) {
  PeerAccounts accounts;
  const uid_t own = ::geteuid();
  std::vector<std::pair<base::Descriptor, base::Descriptor>> connections;
  std::vector<Peer> expected;
  for (size_t index = 0; index < PeerAccounts::most_at_once; ++index) {
    const int family = index % 2 == 0 ? AF_INET : AF_INET6;
    const bool closes_first = index % 5 == 3;
    const uid_t account = own == 0 && index % 3 == 1 ? nobody : own;
    connections.push_back(connection_over(family, account, std::nullopt, closes_first));
    expected.push_back(closes_first ? Peer{.kind = Peer::Kind::ownerless}
                                    : Peer{.kind = Peer::Kind::owned, .owner = account});
  }
  std::vector<std::array<sockaddr_storage, 2>> ends(connections.size());
  std::vector<PeerAccounts::Connection> asked;
  for (size_t index = 0; index < connections.size(); ++index) {
    const int server = connections[index].second.get();
    socklen_t size = sizeof(sockaddr_storage);
    base::check_system_call(
        ::getsockname(server, reinterpret_cast<sockaddr*>(&ends[index][0]), &size));
    size = sizeof(sockaddr_storage);
    base::check_system_call(
        ::getpeername(server, reinterpret_cast<sockaddr*>(&ends[index][1]), &size));
    asked.push_back({.local = &ends[index][0], .client = &ends[index][1]});
  }
  std::vector<Peer> peers(connections.size());
  for (int round = 0; round < 3; ++round) {
    accounts.peers_of(asked, peers);
    EXPECT_EQ(peers, expected) << round;
  }
}

} // namespace
} // namespace corvane::http
