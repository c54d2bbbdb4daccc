// Which connection gives way when the connections of a `ConnectionLoop` reach their cap.

#include "http/connection_loop.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace corvane::http {

namespace {

/// Connections of other accounts share this part of the cap: a half.
constexpr size_t others_part = 2;

/// A connection whose answer is relayed holds its socket, the upstream's, and the pair with which
/// libcurl wakes its wait.
constexpr size_t descriptors_per_connection = 4;
/// The process's own: the standard streams, the listener, the loop's, and those of token renewals
/// and of the credential store.
constexpr size_t process_descriptors = 64;

} // namespace

/// The descriptors that the connections let in may not have: the process's own, and those that
/// connections hold on their way in and out, which would otherwise take the last descriptors from
/// an agent's relay. That is what the way in holds (`WayIn::most_descriptors`), and the strangers'
/// closes: those that their thread is closing, and as many that wait meanwhile.
size_t ConnectionLoop::reserved_descriptors() const {
  if (way_in_ == nullptr) return process_descriptors;
  return process_descriptors + WayIn::most_descriptors(way_in_->most_open_gates()) +
         2 * RoomOfItsOwn::most_to_end;
}

size_t ConnectionLoop::capacity() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return limits_.connections;
  const auto descriptors = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, SIZE_MAX));
  const size_t reserved = reserved_descriptors();
  const size_t room =
      descriptors > reserved ? (descriptors - reserved) / descriptors_per_connection : 0;
  return std::clamp<size_t>(room, 1, limits_.connections);
}

/// The kernel grows a process's table of descriptors as they are opened, and while it grows it,
/// every thread that opens one waits for the end of an RCU grace period: on a busy machine long
/// enough for a flood of connections to overflow the backlog. So the table is grown once, before
/// the first connection, as far as the cap can take the connections' descriptors.
void ConnectionLoop::grow_descriptor_table() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const size_t most = limits_.connections * descriptors_per_connection + reserved_descriptors();
  const auto highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, most) - 1);
  const int grown = ::fcntl(epoll_.get(), F_DUPFD_CLOEXEC, highest);
  if (grown >= 0) ::close(grown);
}

/// Those of another account share their part of the cap. A connection of the server's own
/// account gives way only to another of it, and one whose account is unknown to any but those of
/// the own account, in the order of `Rank`. Only the own account's may come in while the
/// connections that give way to it still hold their descriptors: a stranger's is reset, while one
/// of those already in is told to go unless another is on its way out, so that strangers hold no
/// more descriptors than their part of the cap however fast they come back.
bool ConnectionLoop::has_room_for(Account account) {
  const auto is_other = [](const Entry& entry) { return entry.account == Account::other; };
  const auto is_not_own = [](const Entry& entry) { return entry.account != Account::own; };
  // True only when the one that gave way has already closed, as one of the own room does.
  const auto make_way = [&](const auto& may_give_way) {
    return taken_away_ == 0 && make_room(may_give_way, true) && taken_away_ == 0;
  };
  if (account == Account::other && strangers_.is_full()) return make_way(is_other);
  if (account != Account::own) return entries_.size() < capacity_ || make_way(is_not_own);
  if (entries_.size() - taken_away_ < capacity_) return true;
  return make_room(is_other, false) || make_room([](const Entry&) { return true; }, true);
}

void ConnectionLoop::count_capacity() {
  capacity_ = capacity();
  strangers_.set_share(std::max<size_t>(capacity_ / others_part, 1));
}

/// A gate resets a stranger past the share where it took it, and leaves it to the accepting thread
/// to tell one of those in to go, so that strangers take turns as they do when it is the accepting
/// thread that resets them.
void ConnectionLoop::make_way_for_turned_away() {
  if (strangers_.take_turned_away() == 0 || taken_away_ != 0) return;
  make_room([](const Entry& entry) { return entry.account == Account::other; }, true);
}

/// A connection in the strangers' room is seen only through what its thread publishes.
ConnectionLoop::Rank ConnectionLoop::rank_of(const Entry& entry) {
  using enum Connection::Activity;
  const Connection& connection = *entry.connection;
  if (entry.place == Place::at_work) {
    const Connection::Activity activity = connection.activity;
    if (connection.is_refused() && activity == working) return Rank::refused;
    return activity == resting ? Rank::resting : Rank::at_work;
  }
  if (connection.lingers) return Rank::lingering;
  if (connection.is_refused()) return Rank::refused;
  return connection.is_served() ? Rank::served : Rank::new_comer;
}

bool ConnectionLoop::make_room(const std::function<bool(const Entry&)>& may_give_way,
                               bool spares_work) {
  auto victim = entries_.end();
  auto victim_rank = Rank::at_work;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (!may_give_way(entry->second) ||
        entry->second.connection->activity == Connection::Activity::taken_away)
      continue;
    const Rank rank = rank_of(entry->second);
    if (spares_work && rank == Rank::at_work) continue;
    if (victim == entries_.end() || rank < victim_rank) {
      victim = entry;
      victim_rank = rank;
    }
    if (rank == Rank::lingering) break;
  }
  if (victim == entries_.end()) return false;
  if (victim->second.place == Place::own_room) {
    own_room_.give_up(victim->first);
    return true;
  }
  return take_away(victim->second);
}

/// The thread that has the connection, at work or in the strangers' room, finds its socket shut,
/// and hands it back; a request that waits for the upstream is cancelled, or the thread would find
/// it only once the answer came, and no other stranger is let in meanwhile.
bool ConnectionLoop::take_away(Entry& entry) {
  using enum Connection::Activity;
  for (Connection::Activity from : {working, resting}) {
    if (entry.connection->activity.compare_exchange_strong(from, taken_away)) {
      ::shutdown(entry.connection->socket, SHUT_RDWR);
      entry.connection->departure.cancel();
      ++taken_away_;
      return true;
    }
  }
  return false;
}

} // namespace corvane::http
