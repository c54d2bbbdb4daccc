#include "http/connection_loop.h"

#include "http/client.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>

namespace corvane::http {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t listener_id = 1;
constexpr uint64_t wake_id = 2;
constexpr uint64_t stopping_id = 3;
constexpr uint64_t first_connection_id = 16;

/// For a refused client to finish its upload, before which it may not read our answer.
constexpr base::Duration linger_time = 10s;
constexpr base::Duration pause_after_failure = 50ms;
/// So that a flood of new connections cannot hold up those that are open.
constexpr int accepts_at_a_turn = 32;
/// Clients of other accounts than the server's own share this part of the cap.
constexpr size_t share_of_others = 2;
/// How often, at most, the memory of a burst of work is given back to the system.
constexpr base::Duration trim_interval = 1s;

/// A connection whose answer is relayed holds its socket, the upstream's, and the pair with which
/// libcurl wakes its wait. The process keeps some for itself: the standard streams, the listener,
/// the loop's, and those of token renewals and of the credential store.
constexpr size_t descriptors_per_connection = 4;
constexpr size_t reserved_descriptors = 64;

constexpr uint32_t input_events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
constexpr uint32_t hang_up_events = EPOLLRDHUP | EPOLLONESHOT;

/// Reads what has arrived without waiting: none when nothing has, empty at the end of input.
/// Throws `SystemError`.
std::optional<std::string_view> read_now(int socket, std::span<char> buffer) {
  const ssize_t count = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (count >= 0) return std::string_view(buffer.data(), static_cast<size_t>(count));
  if (errno == EAGAIN || errno == EINTR) return std::nullopt;
  throw base::SystemError(errno);
}

} // namespace

ConnectionLoop::ConnectionLoop(Handler handler, ServerLimits limits, const base::Event* stopping,
                               Screen screen)
    : handler_(std::move(handler)), screen_(std::move(screen)), limits_(limits),
      own_account_(::geteuid()), stopping_(stopping != nullptr ? *stopping : own_stopping_),
      epoll_(base::check_system_call(::epoll_create1(EPOLL_CLOEXEC))),
      next_id_(first_connection_id), buffer_(65536) {
  watch(wake_.descriptor(), wake_id, EPOLLIN, true);
  watch(stopping_.descriptor(), stopping_id, EPOLLIN, true);
}

ConnectionLoop::~ConnectionLoop() = default;

void ConnectionLoop::serve(const Listener& listener) {
  listener_ = &listener;
  watch(listener.descriptor(), listener_id, EPOLLIN, true);
  run(false);
}

Ending ConnectionLoop::serve(int socket, std::string input) {
  admit(socket, {}, std::move(input));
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
    for (int index = 0; index < count; ++index) on_event(events[index].data.u64);
    std::vector<Returned> returned;
    {
      const std::lock_guard lock(mutex_);
      returned.swap(returned_);
    }
    for (const Returned& each : returned) settle(each);
    expire();
    give_memory_back();
    if (stopping_.is_set() && !std::exchange(has_stopped, true)) {
      stop(is_one_connection);
      if (!is_one_connection) return;
    }
  }
}

void ConnectionLoop::on_event(uint64_t id) {
  if (id == listener_id) return accept_some();
  if (id == wake_id) return wake_.clear();
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  if (entry.phase == Phase::working) return entry.connection->departure.cancel();
  try {
    if (entry.phase == Phase::waiting) return on_input(entry);
    drain(entry);
  } catch (const std::exception&) {
    close(id, Ending::reset);
  }
}

void ConnectionLoop::accept_some() {
  try {
    for (int count = 0; count < accepts_at_a_turn; ++count) {
      auto socket = listener_->accept(base::Deadline::after(0ms));
      if (!socket) return;
      const int descriptor = socket->get();
      admit(descriptor, std::move(*socket), {});
    }
  } catch (const std::exception&) {
    // Descriptors or threads have run out, until some connection ends. Whoever waits next in the
    // backlog is unknown, so no connection of the own account gives way to it.
    if (make_room([](const Entry& entry) { return entry.account != Account::own; }, true)) return;
    watch(listener_->descriptor(), listener_id, 0);
    accepting_resumes_ = base::Deadline::after(pause_after_failure);
  }
}

void ConnectionLoop::admit(int socket, base::Descriptor owned, std::string input) {
  const Account account = owned ? account_of(socket) : Account::unknown;
  if (!has_room_for(account)) {
    // Refused at once, where the backlog would keep it waiting.
    if (owned) close_with_reset(std::move(owned));
    return;
  }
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
  watch(socket, connection->id, input_events, true);
  if (connection->input.empty()) return;
  try {
    consider(*entry);
  } catch (const std::exception&) {
    close(connection->id, Ending::reset);
  }
}

ConnectionLoop::Account ConnectionLoop::account_of(int socket) {
  const std::optional<uid_t> owner = accounts_.owner_of(socket);
  if (!owner) return Account::unknown;
  return *owner == own_account_ ? Account::own : Account::other;
}

size_t ConnectionLoop::capacity() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return limits_.connections;
  const auto descriptors = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, SIZE_MAX));
  const size_t room = descriptors > reserved_descriptors
                          ? (descriptors - reserved_descriptors) / descriptors_per_connection
                          : 0;
  return std::clamp<size_t>(room, 1, limits_.connections);
}

/// A connection of the server's own account gives way only to another of it, and one whose account
/// is unknown to any but those of the own account, in the order of `Rank`.
bool ConnectionLoop::has_room_for(Account account) {
  const auto is_other = [](const Entry& entry) { return entry.account == Account::other; };
  const auto is_not_own = [](const Entry& entry) { return entry.account != Account::own; };
  if (account == Account::other) {
    const auto others = std::ranges::count_if(entries_, [&](const auto& each) {
      return is_other(each.second) &&
             each.second.connection->activity != Connection::Activity::taken_away;
    });
    if (static_cast<size_t>(others) >= std::max<size_t>(capacity() / share_of_others, 1))
      return make_room(is_other, true);
  }
  if (entries_.size() - taken_away_ < capacity()) return true;
  if (account != Account::own) return make_room(is_not_own, true);
  return make_room(is_other, false) || make_room([](const Entry&) { return true; }, true);
}

ConnectionLoop::Rank ConnectionLoop::rank_of(const Entry& entry) {
  const Connection& connection = *entry.connection;
  switch (entry.phase) {
  case Phase::lingering: return Rank::lingering;
  case Phase::working:
    return connection.is_stranger && connection.activity == Connection::Activity::working
               ? Rank::refused
               : Rank::spared;
  case Phase::waiting: break;
  }
  if (connection.is_stranger) return Rank::refused;
  return connection.is_trusted ? Rank::idle : Rank::new_comer;
}

/// Its thread ends once it finds the socket shut, and hands the connection back.
bool ConnectionLoop::take_away(Entry& entry) {
  using enum Connection::Activity;
  for (Connection::Activity from : {working, resting}) {
    if (entry.connection->activity.compare_exchange_strong(from, taken_away)) {
      ::shutdown(entry.connection->socket, SHUT_RDWR);
      ++taken_away_;
      return true;
    }
  }
  return false;
}

bool ConnectionLoop::make_room(const std::function<bool(const Entry&)>& may_give_way,
                               bool spares_work) {
  auto victim = entries_.end();
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (!may_give_way(entry->second) ||
        entry->second.connection->activity == Connection::Activity::taken_away)
      continue;
    const Rank rank = rank_of(entry->second);
    if (spares_work && rank == Rank::spared) continue;
    if (victim == entries_.end() || rank < rank_of(victim->second)) victim = entry;
    if (rank == Rank::lingering) break;
  }
  if (victim != entries_.end() && victim->second.phase == Phase::working) {
    if (take_away(victim->second)) return true;
  } else if (victim != entries_.end()) {
    give_up(victim->second);
    close(victim->first, Ending::graceful);
    return true;
  }

  // A connection whose thread waits for the next request is idle too.
  for (auto& [id, entry] : entries_) {
    Connection::Activity resting = Connection::Activity::resting;
    if (entry.phase != Phase::working || !may_give_way(entry)) continue;
    if (entry.connection->activity.compare_exchange_strong(resting,
                                                           Connection::Activity::taken_away)) {
      ::shutdown(entry.connection->socket, SHUT_RDWR);
      ++taken_away_;
      return true;
    }
  }
  return false;
}

void ConnectionLoop::on_input(Entry& entry) {
  Connection& connection = *entry.connection;
  const auto bytes = read_now(connection.socket, buffer_);
  if (bytes && bytes->empty()) return close(connection.id, Ending::graceful);
  if (bytes) {
    connection.input += *bytes;
  } else if (!entry.waits_to_send) {
    return watch(connection.socket, connection.id, input_events);
  }
  consider(entry);
}

void ConnectionLoop::consider(Entry& entry) {
  Connection& connection = *entry.connection;
  const Step step = connection.find_protocol() ? connection.protocol->step(connection) : Step::wait;
  entry.waits_to_send = step == Step::wait_to_send;
  switch (step) {
  case Step::work: return start_work(entry);
  case Step::over: return finish(entry, Ending::graceful);
  case Step::wait:
  case Step::wait_to_send: break;
  }
  watch(connection.socket, connection.id,
        entry.waits_to_send ? input_events | EPOLLOUT : input_events);
}

/// Reads on to the end of what the client sends, but only so much at a turn.
void ConnectionLoop::drain(Entry& entry) {
  constexpr int reads_at_a_turn = 16;
  const Connection& connection = *entry.connection;
  for (int read = 0; read < reads_at_a_turn; ++read) {
    const auto bytes = read_now(connection.socket, buffer_);
    if (!bytes) break;
    if (bytes->empty()) return close(connection.id, Ending::graceful);
  }
  watch(connection.socket, connection.id, input_events);
}

void ConnectionLoop::start_work(Entry& entry) {
  entry.phase = Phase::working;
  entry.waits_to_send = false;
  has_worked_ = true;
  watch(entry.connection->socket, entry.connection->id, hang_up_events);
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
  close_connections_of_this_thread();
  hand_back(connection, outcome);
}

void ConnectionLoop::hand_back(const std::shared_ptr<Connection>& connection, Outcome outcome) {
  const std::lock_guard lock(mutex_);
  if (is_running_) {
    returned_.push_back({connection, outcome});
    wake_.set();
    return;
  }
  // The loop is over, and the server stopping.
  const auto found = entries_.find(connection->id);
  if (found == entries_.end()) return;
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
  Entry& entry = found->second;
  if (connection.activity == Connection::Activity::taken_away) {
    --taken_away_;
    return close(connection.id, Ending::graceful);
  }
  if (const auto* pause = std::get_if<Pause>(&returned.outcome)) {
    entry.phase = Phase::waiting;
    connection.deadline = pause->deadline;
    if (!stopping_.is_set()) return watch(connection.socket, connection.id, input_events);
    give_up(entry);
    return close(connection.id, Ending::graceful);
  }
  finish(entry, std::get<Ending>(returned.outcome));
}

/// After the last answer, the client has a while to take it.
void ConnectionLoop::finish(Entry& entry, Ending ending) {
  Connection& connection = *entry.connection;
  if (ending == Ending::reset || !entry.socket) return close(connection.id, ending);
  entry.phase = Phase::lingering;
  entry.waits_to_send = false;
  ::shutdown(connection.socket, SHUT_WR);
  connection.deadline = base::Deadline::after(linger_time);
  watch(connection.socket, connection.id, input_events);
}

/// The threads of a burst of work leave their memory in malloc's arenas, and so do the connections
/// that came and went, until it is given back.
void ConnectionLoop::give_memory_back() {
  if (!has_worked_ || !may_trim_.expired()) return;
  if (std::ranges::any_of(entries_,
                          [](const auto& entry) { return entry.second.phase == Phase::working; }))
    return;
  ::malloc_trim(0);
  has_worked_ = false;
  may_trim_ = base::Deadline::after(trim_interval);
}

void ConnectionLoop::expire() {
  if (accepting_resumes_ && accepting_resumes_->expired()) {
    accepting_resumes_.reset();
    watch(listener_->descriptor(), listener_id, EPOLLIN);
  }
  std::vector<uint64_t> expired;
  for (const auto& [id, entry] : entries_) {
    if (entry.phase != Phase::working && entry.connection->deadline.expired())
      expired.push_back(id);
  }
  for (const uint64_t id : expired) {
    give_up(entries_.at(id));
    close(id, Ending::graceful);
  }
}

void ConnectionLoop::stop(bool is_one_connection) {
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, stopping_.descriptor(), nullptr);
  while (true) {
    std::vector<uint64_t> idle;
    for (const auto& [id, entry] : entries_) {
      if (entry.phase != Phase::working) idle.push_back(id);
    }
    for (const uint64_t id : idle) {
      give_up(entries_.at(id));
      close(id, Ending::graceful);
    }
    if (is_one_connection) return;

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
  }
}

base::Deadline ConnectionLoop::next_deadline() const {
  base::Deadline next = accepting_resumes_.value_or(base::Deadline::never());
  bool is_any_at_work = false;
  for (const auto& [id, entry] : entries_) {
    if (entry.phase != Phase::working) next = std::min(next, entry.connection->deadline);
    is_any_at_work = is_any_at_work || entry.phase == Phase::working;
  }
  return has_worked_ && !is_any_at_work ? std::min(next, may_trim_) : next;
}

void ConnectionLoop::watch(int descriptor, uint64_t id, uint32_t events, bool is_new) {
  epoll_event event{.events = events, .data = {.u64 = id}};
  const int result =
      ::epoll_ctl(epoll_.get(), is_new ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, descriptor, &event);
  // A connection that cannot be watched is closed when its deadline comes.
  if (is_new && id < first_connection_id) base::check_system_call(result);
}

void ConnectionLoop::give_up(Entry& entry) {
  Connection& connection = *entry.connection;
  if (entry.phase == Phase::waiting && connection.protocol)
    connection.protocol->give_up(connection);
}

void ConnectionLoop::close(uint64_t id, Ending ending) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, entry.connection->socket, nullptr);
  has_worked_ = true;
  if (!entry.socket) {
    ending_ = ending;
  } else if (ending == Ending::reset) {
    close_with_reset(std::move(entry.socket));
  }
  const std::lock_guard lock(mutex_);
  entries_.erase(found);
  ended_.notify_all();
}

} // namespace corvane::http
