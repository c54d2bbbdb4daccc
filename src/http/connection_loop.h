#pragma once

// For use inside http/ only.

#include "http/connection.h"
#include "http/listener.h"
#include "http/peer_account.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::http {

/// Watches the connections that wait for input, on one thread and without a descriptor of their
/// own, and gives each a thread while it has work. A client that has not been served is given as
/// little as can be: no thread at all, since its first requests are screened and refused here, a
/// short time for its first head, and no second request after a refusal. Clients of other accounts
/// than the server's own share a bounded part of the cap, and never take the place of one of the
/// server's own account. Otherwise, when the connections reach their cap, a new one takes the place
/// of another in the order of `Rank`.
class ConnectionLoop : public std::enable_shared_from_this<ConnectionLoop> {
public:
  /// `stopping`, none for an event of the loop's own, has to outlive the call to `serve`.
  ConnectionLoop(Handler handler, ServerLimits limits, const base::Event* stopping = nullptr,
                 Screen screen = {});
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

  /// Which connection gives way to a new one when the connections have reached their cap: the
  /// lowest rank first, and within a rank the oldest.
  enum class Rank {
    lingering, ///< after its last answer, for its client to take it
    refused,   ///< refused and never served, even while its thread waits
    new_comer, ///< waiting for its first head
    idle,      ///< served, and waiting for its next request; after these, one whose thread waits
               ///< for it
    spared,    ///< at work: only another account's gives way, to one of the server's own account
  };

  /// Whose client it is, as far as the kernel tells.
  enum class Account { own, other, unknown };

private:
  enum class Phase { waiting, working, lingering };

  struct Entry {
    std::shared_ptr<Connection> connection;
    base::Descriptor socket; ///< none when the socket is the caller's
    Account account = Account::unknown;
    Phase phase = Phase::waiting;
    bool waits_to_send = false;
  };

  struct Returned {
    std::shared_ptr<Connection> connection;
    Outcome outcome;
  };

  void run(bool is_one_connection);
  void admit(int socket, base::Descriptor owned, std::string input);
  void accept_some();
  Account account_of(int socket);
  size_t capacity() const;
  bool has_room_for(Account account);
  static Rank rank_of(const Entry& entry);
  /// Of the connections that `may_give_way`, the one that ranks lowest gives way, unless it is at
  /// work and `spares_work`.
  bool make_room(const std::function<bool(const Entry&)>& may_give_way, bool spares_work);
  bool take_away(Entry& entry);
  void on_event(uint64_t id);
  void on_input(Entry& entry);
  void consider(Entry& entry);
  void drain(Entry& entry);
  void start_work(Entry& entry);
  void work(const std::shared_ptr<Connection>& connection);
  void hand_back(const std::shared_ptr<Connection>& connection, Outcome outcome);
  void settle(const Returned& returned);
  void finish(Entry& entry, Ending ending);
  void give_memory_back();
  void expire();
  void stop(bool is_one_connection);
  base::Deadline next_deadline() const;
  void watch(int descriptor, uint64_t id, uint32_t events, bool is_new = false);
  void give_up(Entry& entry);
  void close(uint64_t id, Ending ending);

  Handler handler_;
  Screen screen_;
  ServerLimits limits_;
  PeerAccounts accounts_;
  uid_t own_account_;
  base::Event own_stopping_;
  const base::Event& stopping_;
  base::Event wake_;
  base::Descriptor epoll_;
  uint64_t next_id_;
  std::vector<char> buffer_;
  const Listener* listener_ = nullptr;
  /// When accepting failed, as it does when descriptors run out.
  std::optional<base::Deadline> accepting_resumes_;
  size_t taken_away_ = 0;   ///< connections whose threads have been told to go
  bool has_worked_ = false; ///< since the memory was last given back
  base::Deadline may_trim_ = base::Deadline::after({});
  std::optional<Ending> ending_; ///< of the caller's connection

  std::mutex mutex_;                  ///< for what follows, and for changes to `entries_`
  std::map<uint64_t, Entry> entries_; ///< the oldest first
  std::vector<Returned> returned_;
  bool is_running_ = true;
  std::condition_variable ended_;
};

} // namespace corvane::http
