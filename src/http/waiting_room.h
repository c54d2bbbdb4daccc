#pragma once

// The connections of a server that wait for input, on one thread.
// For use inside http/ only.

#include "http/connection.h"

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::http {

/// Watches connections that wait for input, through an epoll descriptor of its own, and reads
/// what they send and takes their steps (`Protocol::step`) on the one thread that calls it: this
/// is how a client that has not been served is refused without a thread of its own. A connection
/// leaves when it has work for a thread, or at its end, and whoever keeps the room is told. After
/// its last answer a connection lingers here, for its client to take it.
class WaitingRoom {
public:
  /// Whither a connection leaves: to a thread of its own, or to its end.
  struct ToWork {};
  using Leaving = std::variant<ToWork, Ending>;
  /// Called on the room's thread, when the connection is no longer watched.
  using Leave = std::function<void(const std::shared_ptr<Connection>&, Leaving)>;

  explicit WaitingRoom(Leave leave);
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  /// Readable while some connection has news for `take_turn`.
  int descriptor() const { return epoll_.get(); }

  /// A connection that waits for its next request, or that lingers after its last answer, unless
  /// it `may_not_linger`, being its caller's. What it has sent already is looked at at once.
  void enter(std::shared_ptr<Connection> connection, bool after_last_answer = false,
             bool may_not_linger = false);
  /// Handles what has come, without waiting.
  void take_turn();
  /// Gives up the connections whose deadlines have passed.
  void expire();
  base::Deadline next_deadline() const;
  /// The connection has its last words, which do not block, and leaves gracefully.
  void give_up(uint64_t id);
  void give_up_all();

private:
  struct Waiting {
    std::shared_ptr<Connection> connection;
    bool waits_to_send = false;
    bool may_not_linger = false;
    size_t drained_size = 0; ///< after the last answer
  };

  void on_event(uint64_t id, uint32_t events);
  void on_input(Waiting& waiting);
  void consider(Waiting& waiting);
  void linger(Waiting& waiting);
  void drain(Waiting& waiting, uint32_t events);
  void open_drain_window();
  void leave(uint64_t id, Leaving leaving);
  void watch(const Connection& connection, uint32_t events, bool is_new = false);

  Leave leave_;
  base::Descriptor epoll_;
  std::vector<char> buffer_;
  std::map<uint64_t, Waiting> waiting_;
  /// Of what refused clients have sent after their answers, in the current window.
  size_t drained_after_refusals_ = 0;
  base::Deadline drain_window_ends_ = base::Deadline::after({});
  std::vector<uint64_t> held_back_; ///< refused clients that are not read until the next window
};

/// A waiting room on a thread of its own, which connections enter from any thread.
class RoomOfItsOwn {
public:
  /// Connections that wait to be ended on the room's thread, bounded, since each holds a
  /// descriptor.
  static constexpr size_t most_to_end = 64;

  /// `leave` is called on the room's thread.
  explicit RoomOfItsOwn(WaitingRoom::Leave leave) : room_(std::move(leave)) {}
  RoomOfItsOwn(const RoomOfItsOwn&) = delete;
  RoomOfItsOwn& operator=(const RoomOfItsOwn&) = delete;
  ~RoomOfItsOwn() { close(); }

  void open(const char* thread_name);
  /// Until it closes.
  bool is_open() const { return thread_.joinable() && !closes_.is_set(); }
  /// As `WaitingRoom::enter`, once the room's thread takes it.
  void enter(std::shared_ptr<Connection> connection, bool after_last_answer);
  /// Closes a connection's socket on the room's thread, which so bears what that costs, with a
  /// reset when it `resets`. False when as many wait for it already as it takes, or the room is
  /// closed, and the socket stays the caller's.
  bool end(base::Descriptor& socket, bool resets);
  /// Gives up every connection, each of which leaves, and ends the thread.
  void close();

private:
  void run();
  void let_in();

  WaitingRoom room_;
  std::thread thread_;
  base::Event has_news_;
  base::Event closes_;
  std::mutex mutex_;
  std::vector<std::pair<std::shared_ptr<Connection>, bool>> arriving_; ///< after their last answer?
  std::vector<std::pair<base::Descriptor, bool>> to_end_;              ///< with a reset?
};

} // namespace corvane::http
