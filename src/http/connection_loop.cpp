#include "http/connection_loop.h"

#include "http/client.h"
#include "http/cores.h"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
/// How often, at most, the memory of a burst of work is given back to the system.
constexpr base::Duration trim_interval = 1s;
/// How often the kernel is asked whether a client at work whose input has ended is still there.
constexpr base::Duration asking_again_interval = 1s;
/// For a connection at work, whose client may leave meanwhile.
constexpr uint32_t hang_up_events = EPOLLRDHUP | EPOLLONESHOT;

void watch(const base::Descriptor& epoll, int descriptor, uint64_t id, uint32_t events) {
  epoll_event event{.events = events, .data = {.u64 = id}};
  base::check_system_call(::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, descriptor, &event));
}

} // namespace

ConnectionLoop::ConnectionLoop(Handler handler, ServerLimits limits, const base::Event* stopping,
                               Screen screen)
    : handler_(std::move(handler)), screen_(std::move(screen)), limits_(limits),
      stopping_(stopping != nullptr ? *stopping : own_stopping_),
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
  // Its gates use the listener, which is the caller's, and this loop.
  WayIn way_in(listener, strangers_, wake_, stopping_, usable_cores());
  way_in_ = &way_in;
  grow_descriptor_table();
  // Forgotten as the loop ends, however it ends, before the way in's gates are closed.
  struct Forgetting {
    explicit Forgetting(WayIn*& way_in) : way_in(way_in) {}
    Forgetting(const Forgetting&) = delete;
    Forgetting& operator=(const Forgetting&) = delete;
    ~Forgetting() { way_in = nullptr; }
    WayIn*& way_in;
  } forgetting(way_in_);
  watch(epoll_, listener.descriptor(), listener_id, EPOLLIN);
  strangers_room_.open("corvane-strange");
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
  count_capacity();
  is_short_of_descriptors_ = !way_in_->take_turn(accounts_, turn_);
  // Accepting takes a descriptor before it finds the backlog empty: the turn that takes the last
  // one fails so, and only one still waiting needs room.
  if (is_short_of_descriptors_ && way_in_->listener().has_waiting()) {
    // Descriptors have run out, until some connection ends. The listener stays readable, and the
    // descriptor of a connection told to go is freed only once it is back, so the listener is
    // watched again only then: a failed accept tells one to go, not one for each try. Whoever
    // waits next in the backlog is unknown, so no connection of the own account gives way to it.
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, way_in_->listener().descriptor(), nullptr);
    if (taken_away_ != 0 ||
        make_room([](const Entry& entry) { return entry.account != Account::own; }, true)) {
      accepting_waits_for_room_ = true;
    } else {
      accepting_resumes_ = base::Deadline::after(pause_after_failure);
    }
  }
  for (Arrived& each : turn_) arrive(std::move(each));
  turn_.clear();
}

/// What the gates have handed on, a turn's worth at a time, as if accepted here.
void ConnectionLoop::take_handed() {
  if (way_in_ == nullptr) return;
  bool has_counted = false;
  way_in_->let_in_handed([&](Arrived arrived) {
    if (!std::exchange(has_counted, true)) count_capacity();
    arrive(std::move(arrived));
  });
}

/// What the accepting thread does with a new connection is no more than asking the kernel for
/// its owner and applying the cap: whatever the connection has sent is read in its room, and one
/// that is not let in is reset where it is. A failure to let it in, as when threads run out, closes
/// its descriptor, which resets it.
void ConnectionLoop::arrive(Arrived arrived) noexcept {
  try {
    let_in(arrived);
  } catch (const std::exception&) {
    // Its descriptor is closed, and the connection reset.
  }
}

void ConnectionLoop::let_in(Arrived& arrived) {
  base::Descriptor& socket = arrived.arrival.socket;
  // Its client closed it before it was accepted, and nobody is left to take an answer: a flood of
  // these costs no more than accepting them.
  if (is_gone(arrived.peer, socket.get())) return end(socket, Account::other, Ending::reset);
  // Refused at once, where the backlog would keep it waiting.
  if (!has_room_for(arrived.account)) return end(socket, arrived.account, Ending::reset);
  send_at_once(socket.get());
  const int descriptor = socket.get();
  admit(descriptor, std::move(socket), {}, arrived.account, std::move(arrived.place));
}

/// A reset costs as much as the accept and the question before it, on loopback where the kernel
/// delivers it on the spot, and a close with unread input a reset and the input's freeing, so a
/// stranger's is left to the strangers' thread where it can.
void ConnectionLoop::end(base::Descriptor& socket, Account account, Ending ending) {
  // Short of descriptors, the accepting thread waits for this one.
  if (account != Account::own && !is_short_of_descriptors_ &&
      strangers_room_.end(socket, ending == Ending::reset))
    return;
  if (ending == Ending::reset) close_with_reset(std::move(socket));
  socket = {};
}

void ConnectionLoop::admit(int socket, base::Descriptor owned, std::string input, Account account,
                           StrangersShare::Place place) {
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
  if (account == Account::other) strangers_.let_in(std::move(place));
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
  if ((accepting_resumes_ && accepting_resumes_->expired()) ||
      (accepting_waits_for_room_ && taken_away_ == 0)) {
    accepting_resumes_.reset();
    accepting_waits_for_room_ = false;
    watch(epoll_, way_in_->listener().descriptor(), listener_id, EPOLLIN);
  }
  own_room_.expire();
}

void ConnectionLoop::stop(bool is_one_connection) {
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, stopping_.descriptor(), nullptr);
  own_room_.give_up_all();
  if (is_one_connection) return;
  way_in_->close();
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
  if (entry.account == Account::other) strangers_.release();
  const std::lock_guard lock(mutex_);
  entries_.erase(found);
  ended_.notify_all();
}

} // namespace corvane::http
