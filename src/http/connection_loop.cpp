#include "http/connection_loop.h"

#include "http/client.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <span>
#include <system_error>

namespace corvane::http {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t listener_id = 1;
constexpr uint64_t wake_id = 2;
constexpr uint64_t stopping_id = 3;
constexpr uint64_t own_room_id = 4;
constexpr uint64_t first_connection_id = 16;

constexpr base::Duration pause_after_failure = 50ms;
/// So that a flood of new connections cannot hold up those that are open.
constexpr size_t accepts_at_a_turn = PeerAccounts::most_at_once;
/// How often, at most, the memory of a burst of work is given back to the system.
constexpr base::Duration trim_interval = 1s;
/// How often the kernel is asked whether a client at work whose input has ended is still there.
constexpr base::Duration asking_again_interval = 1s;
/// What a gate takes at a turn, few, so that all the gates together hold few descriptors.
constexpr size_t accepts_at_a_gate = 8;
/// A gate closes when the backlog has not filled one of its turns for this long, so that no more
/// threads than at rest are left once connections no longer come faster than one thread takes
/// them.
constexpr base::Duration gate_idleness = 100ms;
/// Connections that the gates have handed on and the accepting thread has not yet let in, each of
/// which holds a descriptor: strangers up to a turn's worth, beyond which a gate resets them, and
/// all of them up to two turns' worth, beyond which a gate waits before it accepts more.
constexpr size_t most_handed_strangers = accepts_at_a_turn;
constexpr size_t most_handed = 2 * accepts_at_a_turn;

/// For a connection at work, whose client may leave meanwhile.
constexpr uint32_t hang_up_events = EPOLLRDHUP | EPOLLONESHOT;

void watch(const base::Descriptor& epoll, int descriptor, uint64_t id, uint32_t events) {
  epoll_event event{.events = events, .data = {.u64 = id}};
  base::check_system_call(::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, descriptor, &event));
}

/// Whether nobody is left to take an answer: the client closed its connection before it was
/// accepted, or reset it. A reset one leaves no end for the kernel to tell of, and accepting it
/// still gives its address; only the connection's error says that it is gone.
bool is_gone(const Peer& peer, int socket) {
  if (peer.kind == Peer::Kind::ownerless) return true;
  if (peer.kind != Peer::Kind::untold) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0;
}

/// Takes up to `most` connections from the backlog into `arrivals`. When accepting fails, what
/// was taken before stays there.
void take_some(const Listener& listener, size_t most, std::vector<Listener::Arrival>& arrivals) {
  while (arrivals.size() < most) {
    auto arrival = listener.take();
    if (!arrival) return;
    arrivals.push_back(std::move(*arrival));
  }
}

/// Asks the kernel once for the clients of all the arrivals, into `peers`.
void ask_for_peers(PeerAccounts& accounts, const std::vector<Listener::Arrival>& arrivals,
                   std::span<Peer> peers) {
  std::array<PeerAccounts::Connection, PeerAccounts::most_at_once> ends{};
  for (size_t index = 0; index < arrivals.size(); ++index)
    ends.at(index) = {.local = &arrivals[index].local, .client = &arrivals[index].client};
  accounts.peers_of({ends.data(), arrivals.size()}, peers.first(arrivals.size()));
}

} // namespace

ConnectionLoop::ConnectionLoop(Handler handler, ServerLimits limits, const base::Event* stopping,
                               Screen screen)
    : handler_(std::move(handler)), screen_(std::move(screen)), limits_(limits),
      own_account_(::geteuid()), stopping_(stopping != nullptr ? *stopping : own_stopping_),
      epoll_(base::check_system_call(::epoll_create1(EPOLL_CLOEXEC))),
      next_id_(first_connection_id),
      own_room_([this](const auto& connection, auto leaving) { on_leaving(connection, leaving); }),
      strangers_room_(
          [this](const auto& connection, auto leaving) { hand_back(connection, leaving); }) {
  watch(epoll_, wake_.descriptor(), wake_id, EPOLLIN);
  watch(epoll_, stopping_.descriptor(), stopping_id, EPOLLIN);
  watch(epoll_, own_room_.descriptor(), own_room_id, EPOLLIN);
}

/// The strangers' room hands back what it has, which needs the members declared after it.
ConnectionLoop::~ConnectionLoop() { strangers_room_.close(); }

void ConnectionLoop::serve(const Listener& listener) {
  listener_ = &listener;
  grow_descriptor_table();
  watch(epoll_, listener.descriptor(), listener_id, EPOLLIN);
  strangers_room_.open("corvane-strange");
  // The gates use the listener, which is the caller's, and this loop.
  struct Closing {
    explicit Closing(ConnectionLoop& loop) : loop(loop) {}
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    ~Closing() { loop.close_gates(); }
    ConnectionLoop& loop;
  } closing(*this);
  run(false);
}

Ending ConnectionLoop::serve(int socket, std::string input) {
  admit(socket, {}, std::move(input), Account::unknown);
  run(true);
  return ending_.value_or(Ending::graceful);
}

bool ConnectionLoop::wait_until_none(base::Deadline deadline) {
  std::unique_lock lock(mutex_);
  return ended_.wait_until(lock, deadline.time(), [&] { return entries_.empty(); });
}

void ConnectionLoop::hang_up() {
  const std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) {
    ::shutdown(entry.connection->socket, SHUT_RD);
    entry.connection->departure.cancel();
  }
}

void ConnectionLoop::run(bool is_one_connection) {
  std::array<epoll_event, 64> events{};
  bool has_stopped = false;
  while (!is_one_connection || !entries_.empty()) {
    const int count =
        ::epoll_wait(epoll_.get(), events.data(), events.size(), next_deadline().poll_timeout());
    if (count < 0 && errno != EINTR) throw base::SystemError(errno);
    for (int index = 0; index < count; ++index)
      on_event(events[index].data.u64, events[index].events);
    std::vector<Returned> returned;
    {
      const std::lock_guard lock(mutex_);
      returned.swap(returned_);
    }
    for (const Returned& each : returned) settle(each);
    take_handed();
    make_way_for_turned_away();
    ask_about_ended_input();
    expire();
    give_memory_back();
    if (stopping_.is_set() && !std::exchange(has_stopped, true)) {
      stop(is_one_connection);
      if (!is_one_connection) return;
    }
  }
}

void ConnectionLoop::on_event(uint64_t id, uint32_t events) {
  if (id == listener_id) return accept_some();
  if (id == wake_id) return wake_.clear();
  if (id == own_room_id) return own_room_.take_turn();
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.place != Place::at_work) return;
  Connection& connection = *found->second.connection;
  if (has_left(found->second, events)) return connection.departure.cancel();
  // Only its input has ended: from now on only a reset or the end of both ways is news, and a
  // close of the client's socket, which sends nothing, is found by asking the kernel again.
  epoll_event event{.events = EPOLLONESHOT, .data = {.u64 = id}};
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, connection.socket, &event);
  if (input_ended_.empty()) ask_again_ = base::Deadline::after(asking_again_interval);
  input_ended_.push_back(id);
}

/// A client that shut its side of a connection at work and then closed its socket has left
/// without a word; the kernel then tells that no socket holds its end.
void ConnectionLoop::ask_about_ended_input() {
  if (input_ended_.empty() || !ask_again_.expired()) return;
  std::erase_if(input_ended_, [&](uint64_t id) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.place != Place::at_work) return true;
    const Entry& entry = found->second;
    if (accounts_.peer_of(entry.connection->socket).kind != Peer::Kind::ownerless) return false;
    entry.connection->departure.cancel();
    return true;
  });
  ask_again_ = base::Deadline::after(asking_again_interval);
}

/// The end of a client's input, after a whole HTTP/1.1 request, is not its departure: a client may
/// shut its side once it has sent all, and wait for the answer. It has left when its connection is
/// reset or shut both ways, or when no socket holds its end any more, as after it closed it.
bool ConnectionLoop::has_left(const Entry& entry, uint32_t events) {
  if ((events & (EPOLLHUP | EPOLLERR)) != 0 || (events & EPOLLRDHUP) == 0) return true;
  const Connection& connection = *entry.connection;
  if (!connection.protocol || !connection.protocol->outlasts_end_of_input()) return true;
  return entry.socket && accounts_.peer_of(connection.socket).kind == Peer::Kind::ownerless;
}

/// The kernel is asked once for the owners of all that a turn takes from the backlog.
void ConnectionLoop::accept_some() {
  std::vector<Listener::Arrival>& arrivals = arrivals_;
  try {
    capacity_ = capacity();
    arrivals.clear();
    take_some(*listener_, accepts_at_a_turn, arrivals);
    if (arrivals.size() == accepts_at_a_turn) open_gate();
  } catch (const std::exception&) {
    // Descriptors or threads have run out, until some connection ends. Whoever waits next in the
    // backlog is unknown, so no connection of the own account gives way to it.
    if (!make_room([](const Entry& entry) { return entry.account != Account::own; }, true)) {
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_->descriptor(), nullptr);
      accepting_resumes_ = base::Deadline::after(pause_after_failure);
    }
  }
  std::array<Peer, accepts_at_a_turn> peers{};
  ask_for_peers(accounts_, arrivals, peers);
  for (size_t index = 0; index < arrivals.size(); ++index) {
    try {
      arrive(std::move(arrivals[index]), peers.at(index));
    } catch (const std::exception&) {
      // Its descriptor is closed, and the connection reset.
    }
  }
  arrivals.clear();
}

/// The cores that this process may run on.
size_t cores() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0)
    return static_cast<size_t>(CPU_COUNT(&usable));
  return std::thread::hardware_concurrency();
}

/// One more gate, while fewer are open than the process has cores beside the accepting thread's.
void ConnectionLoop::open_gate() {
  if (gates_close_) return;
  const size_t other_cores = std::max<size_t>(cores(), 1) - 1;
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
      each.thread = std::thread(&ConnectionLoop::gate, this, std::ref(each));
      ::pthread_setname_np(each.thread.native_handle(), "corvane-gate");
    } catch (const std::system_error&) {
      each.is_open = false;
    }
    return;
  }
}

void ConnectionLoop::gate(Gate& self) {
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
/// the kernel its own questions. It ends where it is a connection that nobody is left to answer,
/// and a stranger's that the share of other accounts has no room for, counting those handed on
/// already, or that would make more than a turn's worth of strangers wait for the accepting
/// thread. Every other connection it hands to the accepting thread, which alone changes the table
/// of connections. It closes once the backlog has not filled a turn of its own for a while.
void ConnectionLoop::keep_gate() {
  PeerAccounts accounts;
  // Without the kernel's answers no client's account would be known, and such connections are
  // not held to the strangers' share.
  if (!accounts.can_ask()) return;
  std::vector<Listener::Arrival> arrivals;
  std::vector<Handed> handing;
  std::array<Peer, accepts_at_a_gate> peers{};
  std::array<pollfd, 2> news{{{.fd = listener_->descriptor(), .events = POLLIN, .revents = 0},
                              {.fd = stopping_.descriptor(), .events = POLLIN, .revents = 0}}};
  base::Deadline closes = base::Deadline::after(gate_idleness);
  while (wait_for_room_to_hand_on()) {
    bool has_failed = false;
    try {
      take_some(*listener_, accepts_at_a_gate, arrivals);
    } catch (const std::exception&) {
      // Descriptors have run out, which the accepting thread finds too and makes room for.
      has_failed = true;
    }
    if (arrivals.empty()) {
      if (has_failed || closes.expired() || stopping_.is_set()) return;
      ::poll(news.data(), news.size(), closes.poll_timeout());
      continue;
    }
    if (arrivals.size() == accepts_at_a_gate) closes = base::Deadline::after(gate_idleness);
    ask_for_peers(accounts, arrivals, peers);
    for (size_t index = 0; index < arrivals.size(); ++index) {
      Listener::Arrival& arrival = arrivals[index];
      const Peer& peer = peers.at(index);
      if (is_gone(peer, arrival.socket.get())) {
        close_with_reset(std::move(arrival.socket));
      } else {
        handing.push_back({std::move(arrival), peer, account_of(peer, own_account_)});
      }
    }
    arrivals.clear();
    hand_on(handing);
    if (has_failed) return;
  }
}

/// False when the gates are to close.
bool ConnectionLoop::wait_for_room_to_hand_on() {
  std::unique_lock lock(handed_mutex_);
  handed_taken_.wait(
      lock, [&] { return gates_close_ || handed_.size() + accepts_at_a_gate <= most_handed; });
  return !gates_close_;
}

/// Hands on what a gate has taken, but for the strangers that the share or the hand-over's bound
/// has no room for, which it resets.
void ConnectionLoop::hand_on(std::vector<Handed>& handing) {
  std::vector<base::Descriptor> refused;
  size_t past_share = 0;
  {
    const std::lock_guard lock(handed_mutex_);
    const size_t share = share_of_others();
    for (Handed& each : handing) {
      if (each.account == Account::other) {
        const bool has_room =
            held_by_[static_cast<size_t>(Account::other)] + handed_strangers_ < share;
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

/// Before the loop ends, or when it fails, since the gates use the listener.
void ConnectionLoop::close_gates() {
  {
    const std::lock_guard lock(handed_mutex_);
    gates_close_ = true;
  }
  handed_taken_.notify_all();
  for (Gate& each : gates_)
    if (each.thread.joinable()) each.thread.join();
  std::vector<Handed> handed;
  const std::lock_guard lock(handed_mutex_);
  handed.swap(handed_);
  handed_strangers_ = 0;
}

/// What the gates have handed on, a turn's worth at a time, as if accepted here.
void ConnectionLoop::take_handed() {
  std::vector<Handed> handed;
  {
    const std::lock_guard lock(handed_mutex_);
    if (handed_.empty()) return;
    const auto end =
        handed_.begin() + static_cast<std::ptrdiff_t>(std::min(handed_.size(), accepts_at_a_turn));
    std::move(handed_.begin(), end, std::back_inserter(handed));
    handed_.erase(handed_.begin(), end);
    handed_strangers_ -=
        static_cast<size_t>(std::ranges::count(handed, Account::other, &Handed::account));
    if (!handed_.empty()) wake_.set();
  }
  handed_taken_.notify_all();
  capacity_ = capacity();
  for (Handed& each : handed) {
    try {
      arrive(std::move(each.arrival), each.peer);
    } catch (const std::exception&) {
      // Its descriptor is closed, and the connection reset.
    }
  }
}

/// What the accepting thread does with a new connection is no more than asking the kernel for
/// its owner and applying the cap: whatever the connection has sent is read in its room, and one
/// that is not let in is reset where it is.
void ConnectionLoop::arrive(Listener::Arrival arrival, const Peer& peer) {
  // Its client closed it before it was accepted, and nobody is left to take an answer: a flood of
  // these costs no more than accepting them.
  if (is_gone(peer, arrival.socket.get()))
    return end(arrival.socket, Account::other, Ending::reset);
  const Account account = account_of(peer, own_account_);
  // Refused at once, where the backlog would keep it waiting.
  if (!has_room_for(account)) return end(arrival.socket, account, Ending::reset);
  send_at_once(arrival.socket.get());
  const int socket = arrival.socket.get();
  admit(socket, std::move(arrival.socket), {}, account);
}

/// A reset costs as much as the accept and the question before it, on loopback where the kernel
/// delivers it on the spot, and a close with unread input a reset and the input's freeing, so a
/// stranger's is left to the strangers' thread where it can.
void ConnectionLoop::end(base::Descriptor& socket, Account account, Ending ending) {
  if (account != Account::own && strangers_room_.end(socket, ending == Ending::reset)) return;
  if (ending == Ending::reset) close_with_reset(std::move(socket));
  socket = {};
}

void ConnectionLoop::admit(int socket, base::Descriptor owned, std::string input, Account account) {
  auto connection =
      std::make_shared<Connection>(socket, handler_, screen_, stopping_, limits_, std::move(input));
  connection->deadline = base::Deadline::after(limits_.first_head_timeout);
  connection->id = next_id_++;
  Entry* entry = nullptr;
  {
    const std::lock_guard lock(mutex_);
    entry = &entries_.emplace(connection->id, Entry{connection, std::move(owned), account})
                 .first->second;
  }
  ++held_by_[static_cast<size_t>(account)];
  enter_room(*entry);
}

/// The caller's one connection, and every connection once the strangers' room has closed, waits
/// in the own account's room.
void ConnectionLoop::enter_room(Entry& entry, bool after_last_answer) {
  if (!entry.socket || entry.account == Account::own || !strangers_room_.is_open()) {
    entry.place = Place::own_room;
    return own_room_.enter(entry.connection, after_last_answer, !entry.socket);
  }
  entry.place = Place::strangers_room;
  strangers_room_.enter(entry.connection, after_last_answer);
}

/// From a room, on the accepting thread.
void ConnectionLoop::on_leaving(const std::shared_ptr<Connection>& connection,
                                WaitingRoom::Leaving leaving) {
  const auto found = entries_.find(connection->id);
  if (found == entries_.end()) return;
  if (const auto* ending = std::get_if<Ending>(&leaving)) return close(found->first, *ending);
  if (!stopping_.is_set()) return start_work(found->second);
  connection->protocol->give_up(*connection);
  close(found->first, Ending::graceful);
}

void ConnectionLoop::start_work(Entry& entry) {
  entry.place = Place::at_work;
  has_worked_ = true;
  epoll_event event{.events = hang_up_events, .data = {.u64 = entry.connection->id}};
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, entry.connection->socket, &event);
  try {
    std::thread worker(&ConnectionLoop::work, shared_from_this(), entry.connection);
    ::pthread_setname_np(worker.native_handle(), "corvane-connect");
    worker.detach();
  } catch (const std::system_error&) {
    close(entry.connection->id, Ending::reset);
  }
}

void ConnectionLoop::work(const std::shared_ptr<Connection>& connection) {
  Outcome outcome = Ending::reset;
  try {
    outcome = connection->protocol->serve(*connection);
  } catch (const std::exception&) {
    // The connection is reset.
  }
  free_handles_of_this_thread();
  hand_back(connection, outcome);
}

void ConnectionLoop::hand_back(const std::shared_ptr<Connection>& connection,
                               std::variant<Outcome, WaitingRoom::Leaving> news) {
  const std::lock_guard lock(mutex_);
  if (is_running_) {
    if (returned_.empty()) wake_.set();
    returned_.push_back({connection, news});
    return;
  }
  // The loop is over, and the server stopping. Only threads at work are left to come back.
  const auto found = entries_.find(connection->id);
  if (found == entries_.end()) return;
  const Outcome& outcome = std::get<Outcome>(news);
  const auto* ending = std::get_if<Ending>(&outcome);
  if (ending == nullptr) connection->protocol->give_up(*connection);
  if (ending != nullptr && *ending == Ending::reset) {
    close_with_reset(std::move(found->second.socket));
  } else {
    ::shutdown(connection->socket, SHUT_WR);
  }
  entries_.erase(found);
  ended_.notify_all();
}

void ConnectionLoop::settle(const Returned& returned) {
  Connection& connection = *returned.connection;
  const auto found = entries_.find(connection.id);
  if (found == entries_.end()) return;
  if (connection.activity == Connection::Activity::taken_away) {
    --taken_away_;
    return close(connection.id, Ending::graceful);
  }
  if (const auto* leaving = std::get_if<WaitingRoom::Leaving>(&returned.news))
    return on_leaving(returned.connection, *leaving);
  settle_work(found->second, std::get<Outcome>(returned.news));
}

void ConnectionLoop::settle_work(Entry& entry, const Outcome& outcome) {
  Connection& connection = *entry.connection;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection.socket, nullptr);
  if (const auto* pause = std::get_if<Pause>(&outcome)) {
    connection.deadline = pause->deadline;
    if (!stopping_.is_set()) return enter_room(entry);
    connection.protocol->give_up(connection);
    return close(connection.id, Ending::graceful);
  }
  const Ending ending = std::get<Ending>(outcome);
  if (ending == Ending::reset) return close(connection.id, ending);
  enter_room(entry, true);
}

/// The threads of a burst of work leave their memory in malloc's arenas, and so do the connections
/// that came and went, until it is given back.
void ConnectionLoop::give_memory_back() {
  if (!has_worked_ || !may_trim_.expired()) return;
  if (std::ranges::any_of(entries_,
                          [](const auto& each) { return each.second.place == Place::at_work; }))
    return;
  ::malloc_trim(0);
  has_worked_ = false;
  may_trim_ = base::Deadline::after(trim_interval);
}

void ConnectionLoop::expire() {
  if (accepting_resumes_ && accepting_resumes_->expired()) {
    accepting_resumes_.reset();
    watch(epoll_, listener_->descriptor(), listener_id, EPOLLIN);
  }
  own_room_.expire();
}

void ConnectionLoop::stop(bool is_one_connection) {
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, stopping_.descriptor(), nullptr);
  own_room_.give_up_all();
  if (is_one_connection) return;
  close_gates();
  strangers_room_.close();
  while (true) {
    // From now on the threads close their connections themselves.
    std::vector<Returned> returned;
    {
      const std::lock_guard lock(mutex_);
      returned.swap(returned_);
      if (returned.empty()) {
        is_running_ = false;
        return;
      }
    }
    for (const Returned& each : returned) settle(each);
    own_room_.give_up_all();
  }
}

base::Deadline ConnectionLoop::next_deadline() const {
  base::Deadline next =
      std::min(accepting_resumes_.value_or(base::Deadline::never()), own_room_.next_deadline());
  if (!input_ended_.empty()) next = std::min(next, ask_again_);
  const bool is_any_at_work = std::ranges::any_of(
      entries_, [](const auto& each) { return each.second.place == Place::at_work; });
  return has_worked_ && !is_any_at_work ? std::min(next, may_trim_) : next;
}

void ConnectionLoop::close(uint64_t id, Ending ending) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  if (entry.place == Place::at_work)
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry.connection->socket, nullptr);
  has_worked_ = true;
  if (!entry.socket) {
    ending_ = ending;
  } else {
    end(entry.socket, entry.account, ending);
  }
  --held_by_[static_cast<size_t>(entry.account)];
  const std::lock_guard lock(mutex_);
  entries_.erase(found);
  ended_.notify_all();
}

} // namespace corvane::http
