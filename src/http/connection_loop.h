#pragma once

// For use inside http/ only.

#include "http/connection.h"
#include "http/listener.h"
#include "http/peer_account.h"
#include "http/waiting_room.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::http {

/// Accepts connections and gives each a thread while it has work. Between requests a connection
/// waits without one (`WaitingRoom`): of the server's own account on the thread that accepts, and a
/// stranger (`Account`) on a thread of the strangers' own, so that nothing it sends holds up an
/// accept or a request of the own account. Other accounts' connections share a bounded part of the
/// cap, and no stranger takes the place of one of the own account; otherwise a new connection takes
/// the place of another in the order of `Rank` when the connections reach their cap. While the
/// backlog stays full, gates (`gate`) take from it beside the accepting thread.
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

  /// A connection that a gate took from the backlog, for the accepting thread to let in.
  struct Handed {
    Listener::Arrival arrival;
    Peer peer;
    Account account;
  };
  /// A thread that takes from the backlog beside the accepting thread, from a turn of that thread
  /// that found it full until it has not filled a turn of the gate's own for a while.
  struct Gate {
    std::thread thread;
    std::atomic<bool> is_open = false;
  };

  void run(bool is_one_connection);
  void open_gate();
  void gate(Gate& self);
  void keep_gate();
  bool wait_for_room_to_hand_on();
  void hand_on(std::vector<Handed>& handing);
  void close_gates();
  void take_handed();
  void arrive(Listener::Arrival arrival, const Peer& peer);
  void end(base::Descriptor& socket, Account account, Ending ending);
  void admit(int socket, base::Descriptor owned, std::string input, Account account);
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
  size_t capacity() const;
  void grow_descriptor_table() const;
  bool has_room_for(Account account);
  /// The part of the cap that connections of other accounts share.
  size_t share_of_others() const;
  /// Whether the connections of other accounts hold their whole part of the cap.
  bool is_share_of_others_full() const;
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
  uid_t own_account_;
  base::Event own_stopping_;
  const base::Event& stopping_;
  base::Event wake_;
  base::Descriptor epoll_;
  uint64_t next_id_;
  const Listener* listener_ = nullptr;
  /// When accepting failed, as it does when descriptors run out.
  std::optional<base::Deadline> accepting_resumes_;
  // Written by the accepting thread, and read by the gates too.
  /// Connections that have been told to go, and have not yet come back.
  std::atomic<size_t> taken_away_ = 0;
  /// Connections of each account, whether on their way out or not: each holds its descriptor.
  std::array<std::atomic<size_t>, 3> held_by_{};
  std::atomic<size_t> capacity_ = 1; ///< as of the last turn of accepts
  /// Strangers that a gate has reset, for whom one of those in is to be told to go.
  std::atomic<size_t> turned_away_ = 0;
  std::vector<Listener::Arrival> arrivals_; ///< of a turn of accepts
  std::array<Gate, 15> gates_;              ///< at most one a core but the accepting thread's
  bool has_worked_ = false;                 ///< since the memory was last given back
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

  /// Apart from `mutex_`, which the accepting thread holds for every change to `entries_`: a gate
  /// waits for nothing but its hand-over.
  std::mutex handed_mutex_; ///< for what follows
  std::vector<Handed> handed_;
  size_t handed_strangers_ = 0; ///< of `handed_`
  std::condition_variable handed_taken_;
  bool gates_close_ = false;
};

} // namespace corvane::http
