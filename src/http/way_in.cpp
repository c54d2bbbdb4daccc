#include "http/way_in.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <system_error>

namespace corvane::http {

namespace {

using namespace std::chrono_literals;

/// What a gate takes at a turn, few, so that all the gates together hold few descriptors.
constexpr size_t accepts_at_a_gate = 8;
/// Connections that the gates have handed on and the accepting thread has not yet let in, each of
/// which holds a descriptor: strangers up to a turn's worth, beyond which a gate resets them, and
/// all of them up to two turns' worth, beyond which a gate waits before it accepts more.
constexpr size_t most_handed_strangers = WayIn::accepts_at_a_turn;
constexpr size_t most_handed = 2 * WayIn::accepts_at_a_turn;
/// The accepting thread and the strangers' room's.
constexpr size_t busy_under_a_quota = 2;

/// Takes up to `most` connections from the backlog into `turn`, and asks the kernel once about
/// their clients. When accepting fails, what was taken before stays there, asked about, and the
/// failure is thrown.
void take_some(const Listener& listener, PeerAccounts& accounts, uid_t own, size_t most,
               std::vector<Arrived>& turn) {
  const auto ask = [&] {
    std::array<PeerAccounts::Connection, PeerAccounts::most_at_once> ends{};
    std::array<Peer, PeerAccounts::most_at_once> peers{};
    for (size_t index = 0; index < turn.size(); ++index)
      ends.at(index) = {.local = &turn[index].arrival.local, .client = &turn[index].arrival.client};
    accounts.peers_of({ends.data(), turn.size()}, {peers.data(), turn.size()});
    for (size_t index = 0; index < turn.size(); ++index)
      turn[index].account = account_of(turn[index].peer = peers.at(index), own);
  };
  try {
    while (turn.size() < most) {
      auto arrival = listener.take();
      if (!arrival) break;
      turn.push_back({.arrival = std::move(*arrival), .peer = {}, .account = Account::unknown});
    }
  } catch (const std::exception&) {
    ask();
    throw;
  }
  ask();
}

size_t strangers_of(const std::vector<Arrived>& arrived) {
  return static_cast<size_t>(std::ranges::count(arrived, Account::other, &Arrived::account));
}

} // namespace

/// A reset connection leaves no end for the kernel to tell of, and accepting it still gives its
/// address; only the connection's error says that it is gone.
bool is_gone(const Peer& peer, int socket) {
  if (peer.kind == Peer::Kind::ownerless) return true;
  if (peer.kind != Peer::Kind::untold) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0;
}

WayIn::WayIn(const Listener& listener, const StrangersShare& strangers, base::Event& wake,
             const base::Event& stopping, Cores cores, base::Duration idleness)
    : listener_(listener), strangers_(strangers), wake_(wake), stopping_(stopping), cores_(cores),
      idleness_(idleness), own_account_(::geteuid()) {}

bool WayIn::take_turn(PeerAccounts& accounts, std::vector<Arrived>& turn) {
  turn.clear();
  try {
    take_some(listener_, accounts, own_account_, accepts_at_a_turn, turn);
  } catch (const std::exception&) {
    return false;
  }
  if (turn.size() == accepts_at_a_turn) open_gate();
  return true;
}

void WayIn::let_in_handed(const std::function<void(Arrived)>& let_in) {
  std::vector<Arrived> handed;
  {
    const std::lock_guard lock(mutex_);
    if (handed_.empty()) return;
    const auto end =
        handed_.begin() + static_cast<std::ptrdiff_t>(std::min(handed_.size(), accepts_at_a_turn));
    handed.reserve(static_cast<size_t>(end - handed_.begin()));
    std::move(handed_.begin(), end, std::back_inserter(handed));
    handed_.erase(handed_.begin(), end);
    if (!handed_.empty()) wake_.set();
  }
  handed_taken_.notify_all();
  // Each stranger counts as handed on until `let_in` has counted it in, or has failed to.
  size_t strangers_left = strangers_of(handed);
  const auto uncount = [&](size_t strangers) {
    const std::lock_guard lock(mutex_);
    handed_strangers_ -= strangers;
    strangers_left -= strangers;
  };
  try {
    for (Arrived& each : handed) {
      const bool is_stranger = each.account == Account::other;
      let_in(std::move(each));
      if (is_stranger) uncount(1);
    }
  } catch (...) {
    uncount(strangers_left);
    throw;
  }
}

size_t WayIn::open_gates() const {
  return static_cast<size_t>(
      std::ranges::count_if(gates_, [](const Gate& each) { return each.is_open.load(); }));
}

/// Before the listener goes, or when the loop fails, since the gates use it.
void WayIn::close() {
  {
    const std::lock_guard lock(mutex_);
    is_closed_ = true;
  }
  handed_taken_.notify_all();
  for (Gate& each : gates_)
    if (each.thread.joinable()) each.thread.join();
  std::vector<Arrived> handed;
  const std::lock_guard lock(mutex_);
  handed.swap(handed_);
  handed_strangers_ = 0;
}

/// One more gate, while fewer are open than the process has cores beside the accepting thread's,
/// and under a quota beside the strangers' room's too, which a flood keeps busy as well. Threads
/// that are busy at once beyond a quota spend it before its period ends, and then none of the
/// process's threads runs until the next: under a quota of two cores, one gate beside those two
/// threads left the process throttled in most periods, and the backlog overflowing meanwhile.
/// Where cores are shared, not rationed, a thread more only shares them: without a quota, a gate
/// fewer met a SYN sent again more often.
void WayIn::open_gate() {
  {
    const std::lock_guard lock(mutex_);
    if (is_closed_) return;
  }
  const size_t busy = cores_.is_quota ? busy_under_a_quota : 1;
  const size_t other_cores = cores_.usable > busy ? cores_.usable - busy : 0;
  size_t open = 0;
  for (Gate& each : gates_) {
    if (open >= other_cores) return;
    if (each.is_open) {
      ++open;
      continue;
    }
    if (each.thread.joinable()) each.thread.join();
    each.is_open = true;
    try {
      each.thread = std::thread(&WayIn::gate, this, std::ref(each));
      ::pthread_setname_np(each.thread.native_handle(), "corvane-gate");
    } catch (const std::system_error&) {
      each.is_open = false;
    }
    return;
  }
}

void WayIn::gate(Gate& self) {
  try {
    keep_gate();
  } catch (const std::exception&) {
    // What it held is closed, and the accepting thread goes on alone.
  }
  self.is_open = false;
}

/// Clients that close or reset their connections in the backlog fill it faster than one thread
/// empties it, and then the kernel drops whatever connects next, an agent's too, which tries
/// again only a second later. A gate takes from the backlog as the accepting thread does, and asks
/// the kernel its own questions.
void WayIn::keep_gate() {
  PeerAccounts accounts;
  // Without the kernel's answers no client's account would be known, and such connections are
  // not held to the strangers' share.
  if (!accounts.can_ask()) return;
  std::vector<Arrived> turn;
  std::vector<Arrived> handing;
  std::array<pollfd, 2> news{{{.fd = listener_.descriptor(), .events = POLLIN, .revents = 0},
                              {.fd = stopping_.descriptor(), .events = POLLIN, .revents = 0}}};
  base::Deadline closes = base::Deadline::after(idleness_);
  while (wait_for_room_to_hand_on()) {
    bool has_failed = false;
    try {
      take_some(listener_, accounts, own_account_, accepts_at_a_gate, turn);
    } catch (const std::exception&) {
      // Descriptors have run out, which the accepting thread finds too and makes room for.
      has_failed = true;
    }
    if (turn.empty()) {
      if (has_failed || closes.expired() || stopping_.is_set()) return;
      ::poll(news.data(), news.size(), closes.poll_timeout());
      continue;
    }
    if (turn.size() == accepts_at_a_gate) closes = base::Deadline::after(idleness_);
    for (Arrived& each : turn) {
      if (is_gone(each.peer, each.arrival.socket.get())) {
        close_with_reset(std::move(each.arrival.socket));
      } else {
        handing.push_back(std::move(each));
      }
    }
    turn.clear();
    hand_on(handing);
    if (has_failed) return;
  }
}

/// False when the gates are to close.
bool WayIn::wait_for_room_to_hand_on() {
  std::unique_lock lock(mutex_);
  handed_taken_.wait(
      lock, [&] { return is_closed_ || handed_.size() + accepts_at_a_gate <= most_handed; });
  return !is_closed_;
}

/// Hands on what a gate has taken, but for the strangers that the share or the hand-over's bound
/// has no room for, which it resets.
void WayIn::hand_on(std::vector<Arrived>& handing) {
  std::vector<base::Descriptor> refused;
  size_t past_share = 0;
  {
    const std::lock_guard lock(mutex_);
    const size_t share = strangers_.share;
    for (Arrived& each : handing) {
      if (each.account == Account::other) {
        const bool has_room = strangers_.held + handed_strangers_ < share;
        if (!has_room || handed_strangers_ >= most_handed_strangers) {
          past_share += has_room ? 0 : 1;
          refused.push_back(std::move(each.arrival.socket));
          continue;
        }
        ++handed_strangers_;
      }
      handed_.push_back(std::move(each));
    }
    if (refused.size() < handing.size()) wake_.set();
  }
  handing.clear();
  for (base::Descriptor& each : refused) close_with_reset(std::move(each));
  if (past_share > 0 && turned_away_.fetch_add(past_share) == 0) wake_.set();
}

} // namespace corvane::http
