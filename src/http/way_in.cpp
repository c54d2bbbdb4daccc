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

constexpr size_t accepts_at_a_gate = WayIn::accepts_at_a_gate;
constexpr size_t most_handed = WayIn::most_handed;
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
      turn.push_back(
          {.arrival = std::move(*arrival), .peer = {}, .account = Account::unknown, .place = {}});
    }
  } catch (const std::exception&) {
    ask();
    throw;
  }
  ask();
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

StrangersShare::Place& StrangersShare::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    give_back();
    share_ = std::exchange(other.share_, nullptr);
  }
  return *this;
}

void StrangersShare::Place::give_back() {
  if (share_ == nullptr) return;
  const std::lock_guard lock(share_->mutex_);
  --share_->handed_;
  share_ = nullptr;
}

StrangersShare::Asked StrangersShare::ask_for_place() {
  const std::lock_guard lock(mutex_);
  if (held_ + handed_ >= share_)
    return {.place = {}, .is_past_share = true, .is_first_turned_away = turned_away_++ == 0};
  if (handed_ >= most_handed) return {};
  ++handed_;
  return {.place = Place(*this), .is_past_share = false, .is_first_turned_away = false};
}

void StrangersShare::set_share(size_t share) {
  owner_.check("StrangersShare::set_share");
  const std::lock_guard lock(mutex_);
  share_ = share;
}

bool StrangersShare::is_full() const {
  const std::lock_guard lock(mutex_);
  return held_ >= share_;
}

void StrangersShare::let_in(Place place) {
  owner_.check("StrangersShare::let_in");
  const std::lock_guard lock(mutex_);
  if (place.share_ == this) {
    place.share_ = nullptr;
    --handed_;
  }
  ++held_;
}

void StrangersShare::release() {
  owner_.check("StrangersShare::release");
  const std::lock_guard lock(mutex_);
  --held_;
}

size_t StrangersShare::take_turned_away() {
  owner_.check("StrangersShare::take_turned_away");
  const std::lock_guard lock(mutex_);
  return std::exchange(turned_away_, 0);
}

size_t StrangersShare::held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

size_t StrangersShare::handed() const {
  const std::lock_guard lock(mutex_);
  return handed_;
}

WayIn::WayIn(const Listener& listener, StrangersShare& strangers, base::Event& wake,
             const base::Event& stopping, Cores cores, base::Duration idleness)
    : listener_(listener), strangers_(strangers), wake_(wake), stopping_(stopping), cores_(cores),
      idleness_(idleness), own_account_(::geteuid()) {
  owner_.check("WayIn");
}

bool WayIn::take_turn(PeerAccounts& accounts, std::vector<Arrived>& turn) {
  owner_.check("WayIn::take_turn");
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
  owner_.check("WayIn::let_in_handed");
  std::vector<Arrived> handed;
  {
    const std::lock_guard lock(mutex_);
    if (handed_.empty()) return;
    const auto end =
        handed_.begin() + static_cast<std::ptrdiff_t>(std::min(handed_.size(), accepts_at_a_turn));
    handed.reserve(static_cast<size_t>(end - handed_.begin()));
    std::move(handed_.begin(), end, std::back_inserter(handed));
    handed_.erase(handed_.begin(), end);
    // What is left waits for the next turn of the loop, which nothing else may bring.
    if (!handed_.empty()) wake_.set();
  }
  handed_taken_.notify_all();
  for (Arrived& each : handed) let_in(std::move(each));
}

size_t WayIn::handed() const {
  const std::lock_guard lock(mutex_);
  return handed_.size();
}

size_t WayIn::open_gates() const {
  return static_cast<size_t>(
      std::ranges::count_if(gates_, [](const Gate& each) { return each.is_open.load(); }));
}

/// Before the listener goes, or when the loop fails, since the gates use it.
void WayIn::close() {
  owner_.check("WayIn::close");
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
}

/// One more gate, while fewer are open than the process has cores beside the accepting thread's,
/// and under a quota beside the strangers' room's too, which a flood keeps busy as well. Threads
/// that are busy at once beyond a quota spend it before its period ends, and then none of the
/// process's threads runs until the next: under a quota of two cores, one gate beside those two
/// threads left the process throttled in most periods, and the backlog overflowing meanwhile.
/// Where cores are shared, not rationed, a thread more only shares them: without a quota, a gate
/// fewer met a SYN sent again more often.
size_t WayIn::most_open_gates() const {
  const size_t busy = cores_.is_quota ? busy_under_a_quota : 1;
  return std::min(cores_.usable > busy ? cores_.usable - busy : 0, most_gates);
}

void WayIn::open_gate() {
  {
    const std::lock_guard lock(mutex_);
    if (is_closed_) return;
  }
  const size_t other_cores = most_open_gates();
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
  while (reserve_room_to_hand_on()) {
    bool has_failed = false;
    try {
      take_some(listener_, accounts, own_account_, accepts_at_a_gate, turn);
    } catch (const std::exception&) {
      // Descriptors have run out, which the accepting thread finds too and makes room for.
      has_failed = true;
    }
    const bool is_empty = turn.empty();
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
    if (is_empty) {
      if (closes.expired() || stopping_.is_set()) return;
      ::poll(news.data(), news.size(), closes.poll_timeout());
    }
  }
}

/// Room for a gate's turn among those handed on, kept until `hand_on`, so that gates that take at
/// once never hand on more than `most_handed` between them. False when the gates are to close.
bool WayIn::reserve_room_to_hand_on() {
  std::unique_lock lock(mutex_);
  handed_taken_.wait(lock, [&] {
    return is_closed_ || handed_.size() + reserved_ + accepts_at_a_gate <= most_handed;
  });
  if (is_closed_) return false;
  reserved_ += accepts_at_a_gate;
  return true;
}

/// Hands on what a gate has taken, in the room that it reserved, but for the strangers that the
/// share has no place for, which it resets.
void WayIn::hand_on(std::vector<Arrived>& handing) {
  std::vector<base::Descriptor> refused;
  bool tells = false;
  for (Arrived& each : handing) {
    if (each.account != Account::other) continue;
    StrangersShare::Asked asked = strangers_.ask_for_place();
    tells = tells || asked.is_first_turned_away;
    if (asked.place) {
      each.place = std::move(asked.place);
    } else {
      refused.push_back(std::move(each.arrival.socket));
    }
  }
  std::erase_if(handing, [](const Arrived& each) { return !each.arrival.socket; });
  {
    const std::lock_guard lock(mutex_);
    reserved_ -= accepts_at_a_gate;
    std::move(handing.begin(), handing.end(), std::back_inserter(handed_));
    // The accepting thread lets them in, and tells one of those let in to go for each stranger
    // turned away; nothing else need wake it.
    if (!handing.empty() || tells) wake_.set();
  }
  // Room that this gate reserved and left, for another.
  if (handing.size() < accepts_at_a_gate) handed_taken_.notify_all();
  handing.clear();
  for (base::Descriptor& each : refused) close_with_reset(std::move(each));
}

} // namespace corvane::http
