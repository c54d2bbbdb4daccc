#pragma once

// How connections come in: turns of accepts, the kernel's questions about their clients, and the
// gates that take from a backlog that one thread does not empty.
// For use inside http/ only.

#include "http/cores.h"
#include "http/listener.h"
#include "http/peer_account.h"

#include "base/event.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::http {

/// A connection taken from the backlog, with what the kernel tells of its client.
struct Arrived {
  Listener::Arrival arrival;
  Peer peer;
  Account account = Account::unknown; ///< of `peer`, to this process's account
};

/// Whether nobody is left to take an answer: the client closed its connection before it was
/// accepted, or reset it.
bool is_gone(const Peer& peer, int socket);

/// What the gates hold strangers to. The accepting thread keeps it as its connections come and go,
/// and the gates read it.
struct StrangersShare {
  /// Connections of other accounts that were let in, until each has closed: each holds its
  /// descriptor, on its way out too.
  std::atomic<size_t> held = 0;
  std::atomic<size_t> share = 1; ///< the part of the cap that they share
};

/// Takes connections from a listener for the one thread that lets them in. Each turn of that
/// thread takes up to `accepts_at_a_turn`, and a turn that finds that many waiting opens a gate, a
/// thread that takes from the backlog beside it, up to one a core beside its own, and under a quota
/// beside the strangers' room's too. A gate resets what nobody is left to answer, and a stranger's
/// that `StrangersShare` has no room for, counting the strangers that it has handed on already, or
/// that would make more than a turn's worth of strangers wait; everything else it hands on
/// (`let_in_handed`). A gate closes once the backlog has not filled a turn of its own for a while.
/// Only the accepting thread takes turns, lets in and closes.
class WayIn {
public:
  static constexpr size_t accepts_at_a_turn = PeerAccounts::most_at_once;
  static constexpr size_t most_gates = 15;
  /// A gate closes when the backlog has not filled one of its turns for this long, so that no more
  /// threads than at rest are left once connections no longer come faster than one thread takes
  /// them.
  static constexpr base::Duration gate_idleness = std::chrono::milliseconds(100);

  /// The listener, the share and the events must outlive the way in. `wake` is set when there is
  /// something to take, `stopping` makes the gates close, and `cores` are what the process may keep
  /// busy (`usable_cores`); `idleness` is `gate_idleness` but in tests.
  WayIn(const Listener& listener, const StrangersShare& strangers, base::Event& wake,
        const base::Event& stopping, Cores cores, base::Duration idleness = gate_idleness);
  WayIn(const WayIn&) = delete;
  WayIn& operator=(const WayIn&) = delete;
  ~WayIn() { close(); }

  const Listener& listener() const { return listener_; }

  /// A turn of the accepting thread, asked about with `accounts`, into `turn`. False when accepting
  /// failed, as it does when descriptors run out; what was taken before is in `turn` all the same.
  bool take_turn(PeerAccounts& accounts, std::vector<Arrived>& turn);
  /// Lets in what the gates have handed on, up to a turn's worth, as a turn would have taken it,
  /// with `let_in`, which counts in `StrangersShare::held` each stranger that it lets in. Until it
  /// has, the stranger counts as handed on, so that no gate hands on more meanwhile.
  void let_in_handed(const std::function<void(Arrived)>& let_in);
  /// The strangers that gates have reset past the share since the last call, for each of which one
  /// of those let in is to be told to go, as for a stranger that the accepting thread resets.
  size_t take_turned_away() { return turned_away_.exchange(0); }
  size_t open_gates() const;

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
  bool wait_for_room_to_hand_on();
  void hand_on(std::vector<Arrived>& handing);

  const Listener& listener_;
  const StrangersShare& strangers_;
  base::Event& wake_;
  const base::Event& stopping_;
  const Cores cores_;
  const base::Duration idleness_;
  const uid_t own_account_;
  std::array<Gate, most_gates> gates_;
  std::atomic<size_t> turned_away_ = 0;

  /// Apart from the lock of the table of connections, so that a gate waits for nothing but this.
  std::mutex mutex_; ///< for what follows
  std::vector<Arrived> handed_;
  size_t handed_strangers_ = 0; ///< of `handed_`, and those on their way in
  std::condition_variable handed_taken_;
  bool is_closed_ = false;
};

} // namespace corvane::http
