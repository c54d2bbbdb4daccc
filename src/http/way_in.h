#pragma once

// How connections come in: turns of accepts, the kernel's questions about their clients, and the
// gates that take from a backlog that one thread does not empty.
// For use inside http/ only.

#include "http/cores.h"
#include "http/listener.h"
#include "http/peer_account.h"

#include "base/event.h"
#include "base/thread_owner.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::http {

/// Whether nobody is left to take an answer: the client closed its connection before it was
/// accepted, or reset it.
bool is_gone(const Peer& peer, int socket);

/// The strangers' part of the cap, and the one rule that holds them to it: those let in, until each
/// has closed (each holds its descriptor, on its way out too), and those that the gates have handed
/// on and the accepting thread has not yet let in, together no more than the share. The accepting
/// thread owns it: it sets the share, lets in, releases and takes the count of those turned away,
/// which is checked. A gate asks for a place before it hands a stranger on. The counts are under
/// its own lock, which is taken under no other.
class StrangersShare {
public:
  /// Strangers that the gates may have handed on at once: a turn's worth.
  static constexpr size_t most_handed = PeerAccounts::most_at_once;

  /// A stranger's place, which a gate hands on with it: it counts against the share until the
  /// accepting thread lets that stranger in, and is given back if it does not.
  class Place {
  public:
    Place() = default;
    Place(Place&& other) noexcept : share_(std::exchange(other.share_, nullptr)) {}
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { give_back(); }

    explicit operator bool() const { return share_ != nullptr; }

  private:
    friend class StrangersShare;
    explicit Place(StrangersShare& share) : share_(&share) {}
    void give_back();

    StrangersShare* share_ = nullptr;
  };

  /// A gate's question, on any thread.
  struct Asked {
    Place place;                       ///< none when there is no room
    bool is_past_share = false;        ///< rather than past the strangers handed on at once
    bool is_first_turned_away = false; ///< since the accepting thread last took them
  };
  Asked ask_for_place();

  // The accepting thread's.
  void set_share(size_t share);
  /// Whether those let in hold the whole share, so that a stranger finds no room as the accepting
  /// thread comes to let it in: one of its own turn, or one handed on, whose place counts only
  /// until then.
  bool is_full() const;
  /// Lets in a stranger of the accepting thread's own turn, or one that a gate has handed on with
  /// its `place`.
  void let_in(Place place);
  /// One let in has closed.
  void release();
  /// The strangers that the gates have turned away past the share since the last call, for which
  /// one of those let in is to be told to go, unless one is on its way out already.
  size_t take_turned_away();

  /// Any thread's, for what they tell.
  size_t held() const;
  size_t handed() const;

private:
  mutable std::mutex mutex_; ///< for what follows
  size_t share_ = 1;
  size_t held_ = 0;   ///< let in, until each has closed
  size_t handed_ = 0; ///< the places of those handed on, not yet let in
  size_t turned_away_ = 0;
  base::ThreadOwner owner_; ///< the accepting thread
};

/// A connection taken from the backlog, with what the kernel tells of its client.
struct Arrived {
  Listener::Arrival arrival;
  Peer peer;
  Account account = Account::unknown; ///< of `peer`, to this process's account
  StrangersShare::Place place;        ///< a stranger's that a gate handed on
};

/// Takes connections from a listener for the one thread that lets them in. Each turn of that
/// thread takes up to `accepts_at_a_turn`, and a turn that finds that many waiting opens a gate, a
/// thread that takes from the backlog beside it, up to one a core beside its own, and under a quota
/// beside the strangers' room's too. A gate resets what nobody is left to answer, and a stranger's
/// for which `StrangersShare` gives no place; everything else it hands on (`let_in_handed`), no
/// more than `most_handed` waiting, for which it reserves room before it accepts. A gate closes
/// once the backlog has not filled a turn of its own for a while. Only the accepting thread, the
/// one that makes the way in, takes turns, lets in and closes, which is checked.
class WayIn {
public:
  static constexpr size_t accepts_at_a_turn = PeerAccounts::most_at_once;
  static constexpr size_t most_gates = 15;
  /// A gate closes when the backlog has not filled one of its turns for this long, so that no more
  /// threads than at rest are left once connections no longer come faster than one thread takes
  /// them.
  static constexpr base::Duration gate_idleness = std::chrono::milliseconds(100);
  /// What a gate takes at a turn, few, so that all the gates together hold few descriptors.
  static constexpr size_t accepts_at_a_gate = 8;
  /// Connections that the gates have handed on and the accepting thread has not yet taken, each of
  /// which holds a descriptor. Beyond them it may hold a turn's worth in hand.
  static constexpr size_t most_handed = 2 * accepts_at_a_turn;

  /// The most descriptors that the way in holds beside the connections let in, with `gates`: a
  /// diagnostics socket and a turn of its own in the hands of each gate, those handed on, and a
  /// turn in the accepting thread's hand.
  static constexpr size_t most_descriptors(size_t gates) {
    return gates * (1 + accepts_at_a_gate) + most_handed + accepts_at_a_turn;
  }
  /// The gates that may open.
  size_t most_open_gates() const;

  /// The listener, the share and the events must outlive the way in. `wake` is set when there is
  /// something to take, `stopping` makes the gates close, and `cores` are what the process may keep
  /// busy (`usable_cores`); `idleness` is `gate_idleness` but in tests.
  WayIn(const Listener& listener, StrangersShare& strangers, base::Event& wake,
        const base::Event& stopping, Cores cores, base::Duration idleness = gate_idleness);
  WayIn(const WayIn&) = delete;
  WayIn& operator=(const WayIn&) = delete;
  ~WayIn() { close(); }

  const Listener& listener() const { return listener_; }

  /// A turn of the accepting thread, asked about with `accounts`, into `turn`. False when accepting
  /// failed, as it does when descriptors run out; what was taken before is in `turn` all the same.
  bool take_turn(PeerAccounts& accounts, std::vector<Arrived>& turn);
  /// Lets in what the gates have handed on, up to a turn's worth, as a turn would have taken it,
  /// with `let_in`. A stranger keeps its place in the share meanwhile (`Arrived::place`), so that
  /// no gate hands on more.
  void let_in_handed(const std::function<void(Arrived)>& let_in);
  size_t open_gates() const;
  /// Those handed on, and not yet taken.
  size_t handed() const;

  /// Closes the gates, and the connections that they have handed on and nobody has taken. The gates
  /// open no more.
  void close();

private:
  struct Gate {
    std::thread thread;
    std::atomic<bool> is_open = false;
  };

  void open_gate();
  void gate(Gate& self);
  void keep_gate();
  bool reserve_room_to_hand_on();
  void hand_on(std::vector<Arrived>& handing);

  const Listener& listener_;
  StrangersShare& strangers_;
  base::Event& wake_;
  const base::Event& stopping_;
  const Cores cores_;
  const base::Duration idleness_;
  const uid_t own_account_;
  std::array<Gate, most_gates> gates_;
  base::ThreadOwner owner_; ///< the accepting thread

  /// Apart from the lock of the table of connections, so that a gate waits for nothing but this.
  mutable std::mutex mutex_; ///< for what follows
  std::vector<Arrived> handed_;
  /// Room in `handed_` for what gates are taking, a gate's turn each, so that the gates together
  /// never hand on more than `most_handed`.
  size_t reserved_ = 0;
  std::condition_variable handed_taken_;
  bool is_closed_ = false;
};

} // namespace corvane::http
