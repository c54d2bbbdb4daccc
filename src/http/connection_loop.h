#pragma once

// For use inside http/ only.

#include "http/connection.h"
#include "http/listener.h"
#include "http/peer_account.h"
#include "http/waiting_room.h"
#include "http/way_in.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::http {

/// Accepts connections and gives each a thread while it has work. Between requests a connection
/// waits without one (`WaitingRoom`): of the server's own account on the thread that accepts, and a
/// stranger (`Account`) on a thread of the strangers' own, so that nothing it sends holds up an
/// accept or a request of the own account. Other accounts' connections share a bounded part of the
/// cap, and no stranger takes the place of one of the own account; otherwise a new connection takes
/// the place of another in the order of `Rank` when the connections reach their cap. Connections
/// come in through a `WayIn`.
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
  /// Serves one connection, on a socket that stays the caller's, in the own account's room.
  Ending serve(int socket, std::string input);

  /// For a loop with a stopping event of its own. This and what follows may be called anywhere.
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
    served,    ///< served, and waiting for its next request without a thread
    resting,   ///< served, and its thread waits a moment for its next request
    at_work,   ///< only a stranger's gives way, to a connection of the server's own account
  };

private:
  /// Where a connection is, as the accepting thread sees it.
  enum class Place {
    own_room,       ///< its room is this thread's
    strangers_room, ///< on its way there, there, or on its way back
    at_work,        ///< on a thread of its own
  };

  struct Entry {
    std::shared_ptr<Connection> connection;
    base::Descriptor socket; ///< none when the socket is the caller's
    Account account = Account::unknown;
    Place place = Place::own_room;
  };

  struct Returned { ///< from a thread at work, or from the strangers' room
    std::shared_ptr<Connection> connection;
    std::variant<Outcome, WaitingRoom::Leaving> news;
  };

  void run(bool is_one_connection);
  void take_handed();
  void arrive(Arrived arrived) noexcept;
  void let_in(Arrived& arrived);
  void end(base::Descriptor& socket, Account account, Ending ending);
  void admit(int socket, base::Descriptor owned, std::string input, Account account,
             StrangersShare::Place place = {});
  void accept_some();
  void enter_room(Entry& entry, bool after_last_answer = false);
  void on_event(uint64_t id, uint32_t events);
  bool has_left(const Entry& entry, uint32_t events);
  void ask_about_ended_input();
  void on_leaving(const std::shared_ptr<Connection>& connection, WaitingRoom::Leaving leaving);
  void start_work(Entry& entry);
  void work(const std::shared_ptr<Connection>& connection);
  void hand_back(const std::shared_ptr<Connection>& connection,
                 std::variant<Outcome, WaitingRoom::Leaving> news);
  void settle(const Returned& returned);
  void settle_work(Entry& entry, const Outcome& outcome);
  void give_memory_back();
  void expire();
  void stop(bool is_one_connection);
  base::Deadline next_deadline() const;
  void close(uint64_t id, Ending ending);

  // Of the cap, in connection_ranks.cpp.
  size_t reserved_descriptors() const;
  size_t capacity() const;
  /// As of this turn of accepts, for the cap and for the gates.
  void count_capacity();
  void grow_descriptor_table() const;
  bool has_room_for(Account account);
  /// For the strangers that the gates have turned away, as `has_room_for` does for its own.
  void make_way_for_turned_away();
  static Rank rank_of(const Entry& entry);
  /// Of the connections that `may_give_way`, the one that ranks lowest gives way, unless it is at
  /// work and `spares_work`.
  bool make_room(const std::function<bool(const Entry&)>& may_give_way, bool spares_work);
  bool take_away(Entry& entry);

  Handler handler_;
  Screen screen_;
  ServerLimits limits_;
  PeerAccounts accounts_;
  base::Event own_stopping_;
  const base::Event& stopping_;
  base::Event wake_;
  base::Descriptor epoll_;
  uint64_t next_id_;
  WayIn* way_in_ = nullptr; ///< while it serves a listener
  /// When accepting failed, as it does when descriptors run out.
  std::optional<base::Deadline> accepting_resumes_;
  /// Or once the connection told to go then has closed.
  bool accepting_waits_for_room_ = false;
  /// Since the last turn of accepts failed: what is ended meanwhile is closed here and at once.
  bool is_short_of_descriptors_ = false;
  /// Connections that have been told to go, and have not yet come back.
  size_t taken_away_ = 0;
  StrangersShare strangers_; ///< let in and released here, and asked by the gates
  size_t capacity_ = 1;      ///< as of the last turn of accepts
  std::vector<Arrived> turn_;
  bool has_worked_ = false; ///< since the memory was last given back
  /// Connections at work whose input has ended, and when the kernel is next asked about them.
  std::vector<uint64_t> input_ended_;
  base::Deadline ask_again_ = base::Deadline::never();
  base::Deadline may_trim_ = base::Deadline::after({});
  std::optional<Ending> ending_; ///< of the caller's connection
  WaitingRoom own_room_;
  RoomOfItsOwn strangers_room_;

  std::mutex mutex_;                  ///< for what follows, and for changes to `entries_`
  std::map<uint64_t, Entry> entries_; ///< the oldest first
  std::vector<Returned> returned_;
  bool is_running_ = true;
  std::condition_variable ended_;
};

} // namespace corvane::http
