#pragma once

// For use inside http/ only.

#include "http/connection.h"
#include "http/listener.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::http {

/// Watches the connections that wait for input, on one thread and without a descriptor of their
/// own, and gives each a thread while it has work. A client that has not been served is given as
/// little as can be: no thread to wait on, a short time for its first head, and no second request
/// after a refusal. When the connections reach their cap, a new one takes the place of the
/// oldest that lingers after its answer, has been refused and never served, waits for its first
/// head, or is idle, in that order.
class ConnectionLoop : public std::enable_shared_from_this<ConnectionLoop> {
public:
  /// `stopping`, none for an event of the loop's own, has to outlive the call to `serve`.
  ConnectionLoop(Handler handler, ServerLimits limits, const base::Event* stopping = nullptr);
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;
  ~ConnectionLoop();

  /// Accepts connections until the stopping event is set, and then closes those that wait. The
  /// others are closed by their threads, when their requests are done.
  void serve(const Listener& listener);
  /// Serves one connection, on a socket that stays the caller's, until it is over.
  Ending serve(int socket, std::string input);

  // These may be called from any thread.
  /// For a loop with a stopping event of its own.
  void request_stop() { own_stopping_.set(); }
  bool wait_until_none(base::Deadline deadline);
  /// To each connection it looks as if its client had left.
  void hang_up();

private:
  enum class Phase { waiting, working, lingering };

  struct Entry {
    std::shared_ptr<Connection> connection;
    base::Descriptor socket; ///< none when the socket is the caller's
    Phase phase = Phase::waiting;
  };

  struct Returned {
    std::shared_ptr<Connection> connection;
    Outcome outcome;
  };

  void run(bool is_one_connection);
  void admit(int socket, base::Descriptor owned, std::string input);
  void accept_all();
  size_t capacity() const;
  bool make_room();
  void on_event(uint64_t id);
  void on_input(Entry& entry);
  void consider(Entry& entry);
  void drain(Entry& entry);
  void start_work(Entry& entry);
  void work(const std::shared_ptr<Connection>& connection);
  void hand_back(const std::shared_ptr<Connection>& connection, Outcome outcome);
  void settle(const Returned& returned);
  void expire();
  void stop(bool is_one_connection);
  base::Deadline next_deadline() const;
  void watch(int descriptor, uint64_t id, uint32_t events, bool is_new = false);
  void give_up(Entry& entry);
  void close(uint64_t id, Ending ending);

  Handler handler_;
  ServerLimits limits_;
  base::Event own_stopping_;
  const base::Event& stopping_;
  base::Event wake_;
  base::Descriptor epoll_;
  uint64_t next_id_;
  std::vector<char> buffer_;
  const Listener* listener_ = nullptr;
  /// When accepting failed, as it does when descriptors run out.
  std::optional<base::Deadline> accepting_resumes_;
  size_t taken_away_ = 0;        ///< connections whose threads have been told to go
  std::optional<Ending> ending_; ///< of the caller's connection

  std::mutex mutex_;                  ///< for what follows, and for changes to `entries_`
  std::map<uint64_t, Entry> entries_; ///< the oldest first
  std::vector<Returned> returned_;
  bool is_running_ = true;
  std::condition_variable ended_;
};

} // namespace corvane::http
