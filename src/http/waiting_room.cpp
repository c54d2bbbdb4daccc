#include "http/waiting_room.h"

#include "http/listener.h"

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace corvane::http {

namespace {

using namespace std::chrono_literals;

/// For a client to finish its upload, before which it may not read our answer.
constexpr base::Duration linger_time = 10s;
/// What a client that was refused and never served may send after its answer: an upload as large
/// as any that a server here takes (32 MiB), which a client may send whole before it reads. Then
/// its connection is reset, whatever it had yet to send.
constexpr size_t drained_after_a_refusal = 32 * 1024 * 1024;
/// What all the refused clients of a room may send after their answers together, a second: more
/// than one such upload at a time takes, and far less than the room's thread could read. Beyond
/// it they are not read until the next second.
constexpr size_t drained_after_refusals = 128 * 1024 * 1024;
constexpr base::Duration drain_window = 1s;

constexpr uint32_t input_events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
/// For a refused client whose answers wait for room in its socket: its input is not read.
constexpr uint32_t output_events = EPOLLOUT | EPOLLRDHUP | EPOLLONESHOT;

/// Reads what has arrived without waiting: none when nothing has, empty at the end of input.
/// Throws `SystemError`.
std::optional<std::string_view> read_now(int socket, std::span<char> buffer) {
  const ssize_t count = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (count >= 0) return std::string_view(buffer.data(), static_cast<size_t>(count));
  if (errno == EAGAIN || errno == EINTR) return std::nullopt;
  throw base::SystemError(errno);
}

/// Discards what has arrived, without copying it out of the kernel: none when nothing has, zero
/// at the end of input. Throws `SystemError`.
std::optional<size_t> discard_now(int socket, std::span<char> buffer) {
  const ssize_t count = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (count >= 0) return static_cast<size_t>(count);
  if (errno == EAGAIN || errno == EINTR) return std::nullopt;
  throw base::SystemError(errno);
}

} // namespace

WaitingRoom::WaitingRoom(Leave leave)
    : leave_(std::move(leave)), epoll_(base::check_system_call(::epoll_create1(EPOLL_CLOEXEC))),
      buffer_(65536) {}

void WaitingRoom::enter(std::shared_ptr<Connection> connection, bool after_last_answer,
                        bool may_not_linger) {
  const uint64_t id = connection->id;
  Waiting& waiting = waiting_.insert_or_assign(id, Waiting{std::move(connection)}).first->second;
  waiting.may_not_linger = may_not_linger;
  watch(*waiting.connection, input_events, true);
  try {
    if (after_last_answer) return linger(waiting);
    // Taken away on its way here, it finds its socket shut at once.
    if (!waiting.connection->input.empty()) consider(waiting);
  } catch (const std::exception&) {
    leave(id, Ending::reset);
  }
}

void WaitingRoom::take_turn() {
  std::array<epoll_event, 64> events{};
  const int count = ::epoll_wait(epoll_.get(), events.data(), events.size(), 0);
  for (int index = 0; index < count; ++index)
    on_event(events[index].data.u64, events[index].events);
}

void WaitingRoom::on_event(uint64_t id, uint32_t events) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end()) return;
  Waiting& waiting = found->second;
  const Connection& connection = *waiting.connection;
  if (connection.activity == Connection::Activity::taken_away) return leave(id, Ending::graceful);
  try {
    if (connection.lingers) return drain(waiting, events);
    // A refused client is not read while its answers go out, and one that hangs up meanwhile has
    // them all, or wants none.
    if (connection.is_refused() && (events & EPOLLRDHUP) != 0) return leave(id, Ending::graceful);
    on_input(waiting);
  } catch (const std::exception&) {
    leave(id, Ending::reset);
  }
}

void WaitingRoom::on_input(Waiting& waiting) {
  Connection& connection = *waiting.connection;
  if (!connection.is_refused()) {
    const auto bytes = read_now(connection.socket, buffer_);
    if (bytes && bytes->empty()) return leave(connection.id, Ending::graceful);
    if (bytes) {
      connection.input += *bytes;
    } else if (!waiting.waits_to_send) {
      return watch(connection, input_events);
    }
  }
  consider(waiting);
}

void WaitingRoom::consider(Waiting& waiting) {
  Connection& connection = *waiting.connection;
  const Step step = connection.find_protocol() ? connection.protocol->step(connection) : Step::wait;
  waiting.waits_to_send = step == Step::wait_to_send;
  switch (step) {
  case Step::work: return leave(connection.id, WaitingRoom::ToWork{});
  case Step::over: return linger(waiting);
  case Step::wait:
  case Step::wait_to_send: break;
  }
  if (connection.is_refused()) return watch(connection, output_events);
  watch(connection, waiting.waits_to_send ? input_events | EPOLLOUT : input_events);
}

/// After the last answer, the client has a while to take it.
void WaitingRoom::linger(Waiting& waiting) {
  Connection& connection = *waiting.connection;
  if (waiting.may_not_linger) return leave(connection.id, Ending::graceful);
  connection.lingers = true;
  waiting.waits_to_send = false;
  ::shutdown(connection.socket, SHUT_WR);
  connection.deadline = base::Deadline::after(linger_time);
  watch(connection, input_events);
}

/// Reads on to the end of what the client sends, but only so much at a turn, and from a client
/// that was refused only so much at all; and all the refused clients together only so much a
/// second, beyond which they wait, unread, for the next. A client whose input has ended, or whose
/// connection is reset, is read at once: what is left is in its socket already, and a connection
/// held back would report that end at every turn.
void WaitingRoom::drain(Waiting& waiting, uint32_t events) {
  constexpr int reads_at_a_turn = 16;
  const Connection& connection = *waiting.connection;
  const bool has_ended = (events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0;
  open_drain_window();
  for (int read = 0; read < reads_at_a_turn; ++read) {
    if (!connection.is_served() && !has_ended && drained_after_refusals_ > drained_after_refusals) {
      // Watched only for a reset, or for its socket shut when it is taken away.
      held_back_.push_back(connection.id);
      return watch(connection, EPOLLONESHOT);
    }
    const auto size = discard_now(connection.socket, buffer_);
    if (!size) break;
    if (*size == 0) return leave(connection.id, Ending::graceful);
    waiting.drained_size += *size;
    if (connection.is_served()) continue;
    drained_after_refusals_ += *size;
    if (waiting.drained_size > drained_after_a_refusal) return leave(connection.id, Ending::reset);
  }
  watch(connection, input_events);
}

/// A new second lets those that were held back be read again.
void WaitingRoom::open_drain_window() {
  if (!drain_window_ends_.expired()) return;
  drain_window_ends_ = base::Deadline::after(drain_window);
  drained_after_refusals_ = 0;
  for (const uint64_t id : std::exchange(held_back_, {})) {
    if (const auto found = waiting_.find(id); found != waiting_.end())
      watch(*found->second.connection, input_events);
  }
}

void WaitingRoom::expire() {
  if (!held_back_.empty()) open_drain_window();
  std::vector<uint64_t> expired;
  for (const auto& [id, waiting] : waiting_) {
    if (waiting.connection->deadline.expired()) expired.push_back(id);
  }
  for (const uint64_t id : expired) give_up(id);
}

base::Deadline WaitingRoom::next_deadline() const {
  base::Deadline next = held_back_.empty() ? base::Deadline::never() : drain_window_ends_;
  for (const auto& [id, waiting] : waiting_) next = std::min(next, waiting.connection->deadline);
  return next;
}

void WaitingRoom::give_up(uint64_t id) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end()) return;
  Connection& connection = *found->second.connection;
  if (!connection.lingers && connection.protocol) connection.protocol->give_up(connection);
  leave(id, Ending::graceful);
}

void WaitingRoom::give_up_all() {
  while (!waiting_.empty()) give_up(waiting_.begin()->first);
}

void WaitingRoom::leave(uint64_t id, Leaving leaving) {
  const auto found = waiting_.find(id);
  if (found == waiting_.end()) return;
  const std::shared_ptr<Connection> connection = std::move(found->second.connection);
  waiting_.erase(found);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, connection->socket, nullptr);
  leave_(connection, leaving);
}

void WaitingRoom::watch(const Connection& connection, uint32_t events, bool is_new) {
  epoll_event event{.events = events, .data = {.u64 = connection.id}};
  // A connection that cannot be watched is given up when its deadline comes.
  ::epoll_ctl(epoll_.get(), is_new ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.socket, &event);
}

void RoomOfItsOwn::open(const char* thread_name) {
  thread_ = std::thread(&RoomOfItsOwn::run, this);
  ::pthread_setname_np(thread_.native_handle(), thread_name);
}

void RoomOfItsOwn::enter(std::shared_ptr<Connection> connection, bool after_last_answer) {
  const std::lock_guard lock(mutex_);
  // Those that come while the room's thread is busy share one wake-up.
  if (arriving_.empty() && to_end_.empty()) has_news_.set();
  arriving_.emplace_back(std::move(connection), after_last_answer);
}

bool RoomOfItsOwn::end(base::Descriptor& socket, bool resets) {
  if (!is_open()) return false;
  const std::lock_guard lock(mutex_);
  if (to_end_.size() >= most_to_end) return false;
  if (arriving_.empty() && to_end_.empty()) has_news_.set();
  to_end_.emplace_back(std::move(socket), resets);
  return true;
}

void RoomOfItsOwn::close() {
  if (!thread_.joinable()) return;
  closes_.set();
  thread_.join();
}

void RoomOfItsOwn::run() {
  while (!closes_.is_set()) {
    std::array<pollfd, 3> watched{{
        {room_.descriptor(), POLLIN, 0},
        {has_news_.descriptor(), POLLIN, 0},
        {closes_.descriptor(), POLLIN, 0},
    }};
    try {
      base::wait_for_any(watched, room_.next_deadline());
    } catch (const std::exception&) {
      // As if the deadline had come.
    }
    let_in();
    room_.take_turn();
    room_.expire();
  }
  let_in();
  room_.give_up_all();
}

void RoomOfItsOwn::let_in() {
  std::vector<std::pair<std::shared_ptr<Connection>, bool>> arriving;
  std::vector<std::pair<base::Descriptor, bool>> to_end;
  {
    const std::lock_guard lock(mutex_);
    arriving.swap(arriving_);
    to_end.swap(to_end_);
    has_news_.clear();
  }
  for (auto& [socket, resets] : to_end) {
    if (resets) close_with_reset(std::move(socket));
  }
  to_end.clear();
  for (auto& [connection, after_last_answer] : arriving)
    room_.enter(std::move(connection), after_last_answer);
}

} // namespace corvane::http
